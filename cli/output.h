// Results of a zeros request and their printed forms, and the channel that keeps
// standard output for results only.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "host.h"
#include "pencil_residual.h"
#include "system_reader.h"

namespace pelzar {

// What one request gave: the zeros and the rank count, or the module's error.
struct Outcome {
  bool ok = false;
  std::vector<std::complex<double>> zeros;  // in the module's order
  double rank = 0.0;
  std::string id;  // on error: the module's identifier and message, unchanged
  std::string message;
  bool checked = false;           // residuals computed (and printed)
  std::vector<double> residuals;  // one per zero: see addResiduals
};

// Sends the system to the module's entry as a host would, asking for both outputs.
Outcome solve(hxEntry entry, const SystemArrays& system);

// The rank-loss check of a successful outcome's zeros: for each zero z, the singular
// value number n + r of the system pencil [A - zE, B; C, D] relative to its largest
// (check::pencilResiduals), in the zeros' order. zgesvd is LAPACK's, loaded by the caller.
void addResiduals(const SystemArrays& system, check::Zgesvd zgesvd, Outcome* outcome);

// One zero per line ("re im", 17 significant digits, and the residual when checked),
// then "normal rank: r".
std::string formatText(const Outcome& outcome);
// {"zeros": [[re, im], ...], "rank": r}, with "residuals": [...] when checked, or
// {"error": {"id": ..., "message": ...}}, without a line end.
std::string formatJson(const Outcome& outcome);
// A batch line's error: {"line": k, "error": {"id": ..., "message": ...}}.
std::string formatJsonError(long line, const std::string& id, const std::string& message);

// Standard output kept for results: on construction it saves descriptor 1 and points
// descriptor 1 at standard error, so that anything a library prints on its own
// (XERBLA messages, for instance) lands there; results go to the saved copy.
class ResultChannel {
 public:
  ResultChannel();
  ~ResultChannel();
  ResultChannel(const ResultChannel&) = delete;
  ResultChannel& operator=(const ResultChannel&) = delete;

  // Writes all of text; false when the write failed.
  bool write(const std::string& text);

 private:
  int fd_ = -1;
};

}  // namespace pelzar
