// Many systems, one per line (JSON Lines): each line read, solved and answered with
// one JSON line, in input order, by a number of worker processes.
#pragma once

#include <string>
#include <string_view>

#include "pipeline.h"
#include "result_channel.h"

namespace pelzar {

struct BatchOptions {
  AnswerOptions answer;         // what each line's answer holds (pipeline.h)
  unsigned workers = 1;         // worker processes computing the answers
  long firstLine = 1;           // number given to the first input line
  const double* tol = nullptr;  // overrides every system's tol when set
  bool progress = false;        // draw a progress bar on standard error
  long totalLines = 0;          // for the bar; 0 when unknown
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
};

// Reads the lines of the descriptor in, answers them in worker processes (forked from
// this one, which must not run other threads) and writes the answers to out in input
// order. Each worker has its own copy of every library's state, so the answers are
// those of one process answering the lines one after another, whatever the BLAS. A
// line whose computation ends its worker (a signal, or a library that exits) is
// answered with a pelzar:ProcessEnded error object; a new worker takes over the rest.
BatchStatus runBatch(int in, ResultChannel& out, const BatchOptions& options);

// The answer to one line of a batch (without the line end); *status as above.
std::string answerLine(std::string_view text, long line, const BatchOptions& options, int* status);

}  // namespace pelzar
