// The batch as it ran when its workers were threads of one process, for
// bench/batch_blas.py to time beside the tool's worker processes: JOBS threads answer
// the lines of FILE with the tool's own answerLine, in chunks of 32 lines or 64 KiB
// (as the tool cuts them), and the answers go to standard output in input order as soon as each
// chunk is done.
//
//   batch_on_threads MODULE FILE JOBS > answers
//
// Only the threaded OpenBLAS (or another BLAS with locks) gives the answers of one
// thread this way: with Debian's serial OpenBLAS the threads corrupt each other's
// results, which the benchmark's last column shows.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "host.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: batch_on_threads MODULE FILE JOBS\n");
    return 2;
  }
  // As the tool does: the BLAS's own threads at one, the workers are the parallelism.
  const char* blasThreads = std::getenv("OPENBLAS_NUM_THREADS");
  if (!blasThreads || !*blasThreads) setenv("OPENBLAS_NUM_THREADS", "1", 1);
  std::string error;
  hxEntry entry = host::loadModule(argv[1], &error);
  if (!entry) {
    std::fprintf(stderr, "cannot load the module: %s\n", error.c_str());
    return 2;
  }
  std::ifstream in(argv[2]);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  const unsigned jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[3])));

  // Chunk c holds lines [starts[c], starts[c + 1]).
  constexpr std::size_t kChunkLines = 32, kChunkBytes = 64 * 1024;
  std::vector<std::size_t> starts{0};
  for (std::size_t k = 0, bytes = 0; k < lines.size(); ++k) {
    bytes += lines[k].size() + 1;
    if (k + 1 - starts.back() == kChunkLines || bytes >= kChunkBytes || k + 1 == lines.size()) {
      starts.push_back(k + 1);
      bytes = 0;
    }
  }
  const std::size_t chunks = starts.size() - 1;
  std::vector<std::string> answers(chunks);
  std::vector<char> done(chunks, 0);
  std::atomic<std::size_t> next{0};
  std::mutex m;
  std::condition_variable ready;
  pelzar::BatchOptions options;
  options.answer.entry = entry;

  std::vector<std::thread> pool;
  for (unsigned t = 0; t < jobs; ++t)
    pool.emplace_back([&] {
      for (std::size_t c; (c = next.fetch_add(1)) < chunks;) {
        std::string text;
        for (std::size_t k = starts[c]; k < starts[c + 1]; ++k) {
          int status = 0;
          text += pelzar::answerLine(lines[k], static_cast<long>(k + 1), options, &status);
          text += '\n';
        }
        std::lock_guard<std::mutex> lock(m);
        answers[c] = std::move(text);
        done[c] = 1;
        ready.notify_one();
      }
    });
  for (std::size_t c = 0; c < chunks; ++c) {
    std::string text;
    {
      std::unique_lock<std::mutex> lock(m);
      ready.wait(lock, [&] { return done[c] != 0; });
      text = std::move(answers[c]);
    }
    for (std::size_t at = 0; at < text.size();) {
      ssize_t k = ::write(STDOUT_FILENO, text.data() + at, text.size() - at);
      if (k <= 0) {
        std::perror("batch_on_threads: write");
        std::_Exit(2);
      }
      at += static_cast<std::size_t>(k);
    }
  }
  for (auto& th : pool) th.join();
  return 0;
}
