// Many systems, one per line (JSON Lines): each line read, solved and answered with
// one JSON line, in input order, on a number of worker threads.
#pragma once

#include <istream>
#include <string>

#include "host.h"
#include "pencil_residual.h"
#include "stdout_guard.h"

namespace pelzar {

struct BatchOptions {
  hxEntry entry = nullptr;
  unsigned threads = 1;
  long firstLine = 1;              // number given to the first input line
  const double* tol = nullptr;     // overrides every system's tol when set
  check::Zgesvd zgesvd = nullptr;  // when set, each answer carries its zeros' checks
  bool progress = false;           // draw a progress bar on standard error
  long totalLines = 0;             // for the bar; 0 when unknown
};

// Result of a run: 0 when every line succeeded, 1 when some system raised a module
// error (and none was unreadable), 2 when some line could not be read as a system.
// readError is set when the input itself failed part way (then the status is 2).
struct BatchStatus {
  int status = 0;
  bool writeFailed = false;
  std::string readError;
};

BatchStatus runBatch(std::istream& in, ResultChannel& out, const BatchOptions& options);

// The answer to one line of a batch (without the line end); *status as above.
std::string answerLine(const std::string& text, long line, const BatchOptions& options,
                       int* status);

}  // namespace pelzar
