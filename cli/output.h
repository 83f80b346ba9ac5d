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
  bool checked = false;               // residuals and sensitivities computed (and printed)
  std::vector<double> residuals;      // one per zero: see addResiduals
  std::vector<double> sensitivities;  // one per zero: see addSensitivities
  std::vector<bool> uncertain;        // one per zero: sensitivity above the threshold
};

// Sends the system to the module's entry as a host would, asking for both outputs.
Outcome solve(hxEntry entry, const SystemArrays& system);

// The rank-loss check of a successful outcome's zeros: for each zero z, the singular
// value number n + r of the system pencil [A - zE, B; C, D] relative to its largest
// (check::pencilResiduals), in the zeros' order. zgesvd is LAPACK's, loaded by the caller.
void addResiduals(const SystemArrays& system, check::Zgesvd zgesvd, Outcome* outcome);

// How far each zero of a successful outcome moves when the data move by a small relative
// amount (check::zeroSensitivities: a few more calls of entry on perturbed copies of the
// system), and whether that marks it uncertain.
void addSensitivities(hxEntry entry, const SystemArrays& system, Outcome* outcome);

// One zero per line ("re im", 17 significant digits; when checked, then its residual, its
// sensitivity and "uncertain" or "determined"), then "normal rank: r".
std::string formatText(const Outcome& outcome);
// {"zeros": [[re, im], ...], "rank": r}, with "residuals": [...], "sensitivities": [...]
// and "uncertain": [true/false, ...] when checked, or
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
