// Many systems, one per line (JSON Lines): each line read, solved and answered with
// one JSON line, in input order, by a number of worker processes.
#pragma once

#include <string>
#include <string_view>

#include "pipeline.h"
#include "stdout_guard.h"

namespace pelzar {

struct BatchOptions {
  AnswerOptions answer;         // what each line's answer holds (pipeline.h)
  unsigned workers = 1;         // worker processes computing the answers
  long firstLine = 1;           // number given to the first input line
  const double* tol = nullptr;  // overrides every system's tol when set
  bool progress = false;        // draw a progress bar on standard error
  long totalLines = 0;          // for the bar; 0 when unknown
  // A worker that gives no answer for this many seconds is ended and its lines answered
  // with pelzar:LineTimeout (0: no limit; a worker stalled for a minute, or stopped by a
  // signal, is then reported on standard error and waited for).
  double lineTimeout = 0;
};

// Result of a run: 0 when every line succeeded, 1 when some system raised a module
// error or ended the process computing it (and none was unreadable), 2 when some line
// could not be read as a system. readError is set when the input itself failed part
// way (then the status is 2), failure when the batch could not go on. writeFailed: a write of the
// answers failed and the batch stopped there.
struct BatchStatus {
  int status = 0;
  bool writeFailed = false;
  int writeErrno = 0;
  std::string readError;
  std::string failure;  // the batch could not run on (no worker process could start)
  // SIGINT, SIGTERM, SIGHUP or SIGQUIT stopped the batch: the workers were ended and the
  // output ends after the last whole line written (linesWritten of them).
  int signal = 0;
  long linesWritten = 0;
};

// Reads the lines of the descriptor in, answers them in worker processes (forked from
// this one, which must not run other threads) and writes the answers to out in input
// order. Each worker has its own copy of every library's state, so the answers are
// those of one process answering the lines one after another, whatever the BLAS. A
// line whose computation ends its worker (a signal, or a library that exits) is
// answered with a pelzar:ProcessEnded error object once it has ended a worker twice (a
// worker killed from outside costs a second computation, not an answer); a new worker
// takes over the rest. A signal that stops the batch (above) is handled between the
// writes of whole answers, so the output never ends inside a line.
BatchStatus runBatch(int in, ResultChannel& out, const BatchOptions& options);

// The answer to one line of a batch (without the line end); *status as above.
std::string answerLine(std::string_view text, long line, const BatchOptions& options, int* status);

}  // namespace pelzar
