#include "batch.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace pelzar {

namespace {

const char* const kInvalidInput = "pelzar:InvalidInput";

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Lines read but not yet written, in input order. Workers answer any of them;
// the writer takes them from the front as soon as the front one is answered.
// The window is bounded, so a long input streams through in constant memory.
class Window {
 public:
  explicit Window(std::size_t capacity) : capacity_(capacity) {}

  // Reader: adds a line, waiting while the window is full.
  void push(std::string text) {
    std::unique_lock<std::mutex> lock(mutex_);
    space_.wait(lock, [&] { return slots_.size() < capacity_; });
    slots_.push_back(Slot{std::move(text), {}, false});
    work_.notify_one();
  }

  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    work_.notify_all();
    done_.notify_all();
  }

  // Worker: takes the next unanswered line; false when none is left and input ended.
  bool take(std::size_t* index, std::string* text) {
    std::unique_lock<std::mutex> lock(mutex_);
    work_.wait(lock, [&] { return next_ < base_ + slots_.size() || closed_; });
    if (next_ == base_ + slots_.size()) return false;
    *index = next_++;
    *text = std::move(slots_[*index - base_].text);
    return true;
  }

  void answer(std::size_t index, std::string result) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& s = slots_[index - base_];
    s.result = std::move(result);
    s.answered = true;
    if (index == base_) done_.notify_one();
  }

  // Writer: the front answer, waiting for it; false when input ended and all are out.
  bool pop(std::string* result) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return (!slots_.empty() && slots_.front().answered) || (closed_ && slots_.empty()); });
    if (slots_.empty()) return false;
    *result = std::move(slots_.front().result);
    slots_.pop_front();
    ++base_;
    space_.notify_one();
    return true;
  }

 private:
  struct Slot {
    std::string text;
    std::string result;
    bool answered;
  };
  std::mutex mutex_;
  std::condition_variable space_, work_, done_;
  std::deque<Slot> slots_;  // references stay valid while others are pushed or popped
  std::size_t capacity_;
  std::size_t base_ = 0;  // index of slots_.front()
  std::size_t next_ = 0;  // next index to hand to a worker
  bool closed_ = false;
};

// "[#####     ] 512/1000" on standard error, redrawn at most ten times a second and
// only once the batch has run half a second.
class ProgressBar {
 public:
  ProgressBar(bool enabled, long total) : enabled_(enabled), total_(total), start_(Clock::now()), last_(start_) {}

  void update(long done) {
    if (!enabled_) return;
    auto now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    char buf[128];
    if (total_ > 0) {
      const int width = 30;
      int filled = static_cast<int>(width * std::min(1.0, static_cast<double>(done) / total_));
      std::snprintf(buf, sizeof buf, "\r[%.*s%*s] %ld/%ld", filled, "##############################",
                    width - filled, "", done, total_);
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

std::string answerLine(const std::string& text, long line, const BatchOptions& options, int* status) {
  *status = 0;
  if (blank(text)) {
    *status = 2;
    return formatJsonError(line, kInvalidInput, "empty line");
  }
  try {
    SystemArrays system = readSystem(text, options.tol);
    Outcome outcome = solve(options.entry, system);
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
  Window window(std::max<std::size_t>(64, 16 * static_cast<std::size_t>(threads)));
  BatchStatus result;
  std::mutex statusMutex;

  std::thread reader([&] {
    std::string line;
    while (std::getline(in, line)) window.push(std::move(line));
    if (in.bad()) result.readError = "read failed";
    window.close();
  });

  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::size_t index = 0;
      std::string text;
      while (window.take(&index, &text)) {
        int status = 0;
        std::string answer = answerLine(text, options.firstLine + static_cast<long>(index), options, &status);
        window.answer(index, answer + "\n");
        if (status) {
          std::lock_guard<std::mutex> lock(statusMutex);
          result.status = std::max(result.status, status);
        }
      }
    });
  }

  ProgressBar bar(options.progress, options.totalLines);
  long written = 0;
  std::string answer;
  while (window.pop(&answer)) {
    if (!result.writeFailed && !out.write(answer)) result.writeFailed = true;
    bar.update(++written);
  }
  bar.finish();

  reader.join();
  for (auto& w : workers) w.join();
  if (!result.readError.empty()) result.status = 2;
  return result;
}

}  // namespace pelzar
