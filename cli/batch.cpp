#include "batch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "format.h"
#include "module_call.h"
#include "residual_check.h"
#include "sensitivity_check.h"
#include "system_reader.h"

namespace pelzar {

namespace {

const char* const kInvalidInput = "pelzar:InvalidInput";

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Lines read but not yet written, in input order, in chunks of consecutive lines
// (so that the threads meet at the lock once per chunk, not once per small system).
// Workers answer any chunk; the writer takes them from the front as soon as the
// front one is answered. The window is bounded, so a long input streams through in
// constant memory.
struct Chunk {
  std::size_t firstLine = 0;  // index of its first line in the input
  std::size_t lineCount = 0;
  std::size_t bytes = 0;  // text held in lines
  std::vector<std::string> lines;
  std::string answers;  // one line each, in order
  bool answered = false;
};

class Window {
 public:
  Window(std::size_t capacity, std::size_t maxBytes) : capacity_(capacity), maxBytes_(maxBytes) {}

  // Reader: adds a chunk, waiting while the window is full (in chunks, or in text
  // not yet answered: large systems are read only a few ahead).
  void push(Chunk chunk) {
    std::unique_lock<std::mutex> lock(mutex_);
    space_.wait(lock, [&] {
      return chunks_.size() < capacity_ &&
             (heldBytes_ == 0 || heldBytes_ + chunk.bytes <= maxBytes_);
    });
    heldBytes_ += chunk.bytes;
    chunk.lineCount = chunk.lines.size();
    chunks_.push_back(std::move(chunk));
    work_.notify_one();
  }

  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    work_.notify_all();
    done_.notify_all();
  }

  // Worker: the next unanswered chunk; null when none is left and input ended.
  // The chunk stays in place (a deque keeps references across pushes and pops
  // at the other end) until the writer has taken it.
  Chunk* take() {
    std::unique_lock<std::mutex> lock(mutex_);
    work_.wait(lock, [&] { return next_ < base_ + chunks_.size() || closed_; });
    if (next_ == base_ + chunks_.size()) return nullptr;
    return &chunks_[next_++ - base_];
  }

  void answer(Chunk* chunk, std::string answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    chunk->answers = std::move(answers);
    chunk->answered = true;
    chunk->lines = {};
    heldBytes_ -= chunk->bytes;
    space_.notify_one();
    if (chunk == &chunks_.front()) done_.notify_one();
  }

  // Writer: the front chunk's answers, waiting for them; false when input ended and
  // everything is out. *lines is the number of lines they answer.
  bool pop(std::string* answers, std::size_t* lines) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] {
      return (!chunks_.empty() && chunks_.front().answered) || (closed_ && chunks_.empty());
    });
    if (chunks_.empty()) return false;
    *answers = std::move(chunks_.front().answers);
    *lines = chunks_.front().lineCount;
    chunks_.pop_front();
    ++base_;
    space_.notify_one();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable space_, work_, done_;
  std::deque<Chunk> chunks_;
  std::size_t capacity_;
  std::size_t maxBytes_;
  std::size_t heldBytes_ = 0;
  std::size_t base_ = 0;  // number of chunks popped, the index of chunks_.front()
  std::size_t next_ = 0;  // next chunk to hand to a worker
  bool closed_ = false;
};

// A chunk ends after this many lines or once its text reaches this size: small
// systems travel in groups, a large one alone.
constexpr std::size_t kChunkLines = 32;
constexpr std::size_t kChunkBytes = 64 * 1024;
// Text read ahead and not yet answered, at most (one larger line is always let in).
constexpr std::size_t kMaxHeldBytes = 256 * 1024 * 1024;

// "[#####     ] 512/1000" on standard error, redrawn at most ten times a second and
// only once the batch has run half a second.
class ProgressBar {
 public:
  ProgressBar(bool enabled, long total)
      : enabled_(enabled), total_(total), start_(Clock::now()), last_(start_) {}

  void update(long done) {
    if (!enabled_) return;
    auto now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(500) ||
        now - last_ < std::chrono::milliseconds(100))
      return;
    last_ = now;
    char buf[128];
    if (total_ > 0) {
      const int width = 30;
      int filled = static_cast<int>(width * std::min(1.0, static_cast<double>(done) / total_));
      std::snprintf(buf, sizeof buf, "\r[%.*s%*s] %ld/%ld", filled,
                    "##############################", width - filled, "", done, total_);
    } else {
      std::snprintf(buf, sizeof buf, "\r%ld systems", done);
    }
    emit(buf);
    drawn_ = true;
  }

  void finish() {
    if (drawn_) emit("\r\033[K");
  }

 private:
  using Clock = std::chrono::steady_clock;
  static void emit(const char* s) {
    std::size_t n = std::char_traits<char>::length(s);
    while (n > 0) {
      ssize_t k = ::write(STDERR_FILENO, s, n);
      if (k <= 0) return;
      s += k;
      n -= static_cast<std::size_t>(k);
    }
  }
  bool enabled_;
  long total_;
  Clock::time_point start_, last_;
  bool drawn_ = false;
};

}  // namespace

std::string answerLine(const std::string& text, long line, const BatchOptions& options,
                       int* status) {
  *status = 0;
  if (blank(text)) {
    *status = 2;
    return formatJsonError(line, kInvalidInput, "empty line");
  }
  try {
    SystemArrays system = readSystem(text, options.tol);
    Outcome outcome = solve(options.entry, system);
    if (outcome.ok && options.zgesvd) {
      addResiduals(system, options.zgesvd, &outcome);
      addSensitivities(options.entry, system, &outcome);
    }
    if (outcome.ok) return formatJson(outcome);
    *status = 1;
    return formatJsonError(line, outcome.id, outcome.message);
  } catch (const InputError& e) {
    *status = 2;
    std::string where = e.column() > 0 ? "column " + std::to_string(e.column()) + ": " : "";
    return formatJsonError(line, kInvalidInput, where + e.what());
  } catch (const std::bad_alloc&) {
    *status = 2;
    return formatJsonError(line, kInvalidInput, "out of memory");
  }
}

BatchStatus runBatch(std::istream& in, ResultChannel& out, const BatchOptions& options) {
  const unsigned threads = options.threads > 0 ? options.threads : 1;
  Window window(4 * static_cast<std::size_t>(threads) + 4, kMaxHeldBytes);
  BatchStatus result;
  std::mutex statusMutex;

  std::thread reader([&] {
    std::string line;
    Chunk chunk;
    std::size_t index = 0, bytes = 0;
    while (std::getline(in, line)) {
      bytes += line.size();
      chunk.bytes = bytes;
      chunk.lines.push_back(std::move(line));
      if (chunk.lines.size() == kChunkLines || bytes >= kChunkBytes) {
        std::size_t count = chunk.lines.size();
        window.push(std::move(chunk));
        index += count;
        chunk = Chunk{};
        chunk.firstLine = index;
        bytes = 0;
      }
    }
    if (!chunk.lines.empty()) window.push(std::move(chunk));
    if (in.bad()) result.readError = "read failed";
    window.close();
  });

  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      int worst = 0;
      while (Chunk* chunk = window.take()) {
        std::string answers;
        for (std::size_t k = 0; k < chunk->lines.size(); ++k) {
          int status = 0;
          const long line = options.firstLine + static_cast<long>(chunk->firstLine + k);
          answers += answerLine(chunk->lines[k], line, options, &status);
          answers += '\n';
          worst = std::max(worst, status);
        }
        window.answer(chunk, std::move(answers));
      }
      std::lock_guard<std::mutex> lock(statusMutex);
      result.status = std::max(result.status, worst);
    });
  }

  ProgressBar bar(options.progress, options.totalLines);
  long written = 0;
  std::string answers;
  std::size_t lines = 0;
  while (window.pop(&answers, &lines)) {
    if (!result.writeFailed && !out.write(answers)) result.writeFailed = true;
    written += static_cast<long>(lines);
    bar.update(written);
  }
  bar.finish();

  reader.join();
  for (auto& w : workers) w.join();
  if (!result.readError.empty()) result.status = 2;
  return result;
}

}  // namespace pelzar
