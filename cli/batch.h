// Many systems, one per line (JSON Lines): each line read, solved and answered with
// one JSON line, in input order, by a number of worker processes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "pipeline.h"
#include "result_channel.h"
#include "system_reader.h"

namespace pelzar {

// Systems held in memory before the workers start (a MAT-file's stack of systems): the
// workers inherit them and build system k (0-based) themselves, so none travels through
// a pipe or as text. system(k, end) gives system k of a run k, k + 1, ..., end - 1 that
// a worker asks for in order (a source that reads them from a file reads several at
// once); it may throw InputError or std::bad_alloc.
struct SystemSource {
  std::size_t count = 0;
  std::function<SystemArrays(std::size_t k, std::size_t end)> system;
  int file = -1;  // a descriptor system() reads from, kept open in the workers
  // The bytes of one system's matrices: chunks of small systems are made longer.
  std::size_t systemBytes = 0;
};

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
  // When set, the batch answers these systems, line firstLine + k for system k, and
  // reads no input.
  const SystemSource* systems = nullptr;
  // Input already read from a pipe or terminal (to tell what it holds): the batch takes
  // it as the first bytes of its input.
  std::string_view prefix;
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

// Reads the lines of the descriptor in (or takes options.systems), answers them in worker processes (forked from
// this one, which must not run other threads) and writes the answers to out in input
// order. Each worker has its own copy of every library's state, so the answers are
// those of one process answering the lines one after another, whatever the BLAS. A
// line whose computation ends its worker (a signal, or a library that exits) is
// answered with a pelzar:ProcessEnded error object once it has ended a worker twice (a
// worker killed from outside costs a second computation, not an answer); a new worker
// takes over the rest. A signal that stops the batch (above) is handled between the
// writes of whole answers, so the output never ends inside a line.
// When in is a regular file, the workers read their lines from it themselves, at the
// offsets the parent hands out (the parent only finds where the lines end); other
// input (a pipe, a terminal) travels to them through their pipes.
BatchStatus runBatch(int in, ResultChannel& out, const BatchOptions& options);

// The answer to one line of a batch (without the line end); *status as above.
// readableAfter: the bytes the caller's buffer holds past the line (see readSystem).
std::string answerLine(std::string_view text, long line, const BatchOptions& options, int* status,
                       std::size_t readableAfter = 0);

// The answer to system k of options.systems, as line `line`; end as for
// SystemSource::system.
std::string answerStacked(std::size_t k, std::size_t end, long line, const BatchOptions& options,
                          int* status);

}  // namespace pelzar
