#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <vector>

#include "file_io.h"
#include "format.h"
#include "identifiers.h"
#include "pipeline.h"
#include "process_guard.h"
#include "system_reader.h"

namespace pelzar {

namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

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
    if (!writeFull(STDERR_FILENO, s, std::char_traits<char>::length(s))) {
      // A bar that cannot be drawn is no reason to stop the batch.
    }
  }
  bool enabled_;
  long total_;
  Clock::time_point start_, last_;
  bool drawn_ = false;
};

// The answer to one system read without fault: its zeros (and checks) or the module's
// error object.
std::string answerSystem(const SystemArrays& system, long line, const BatchOptions& options,
                         int* status) {
  const Outcome outcome = answer(system, options.answer);
  if (outcome.ok) return formatJson(outcome);
  *status = identifiers::kModuleFailed;
  return formatJsonError(line, outcome.id, outcome.message, outcome.detail);
}

}  // namespace

std::string answerLine(std::string_view text, long line, const BatchOptions& options, int* status,
                       std::size_t readableAfter) {
  *status = identifiers::kSuccess;
  if (blank(text)) {
    *status = identifiers::kUnusable;
    return formatJsonError(line, identifiers::kInvalidInput.id, "empty line");
  }
  try {
    return answerSystem(readSystem(text, options.tol, readableAfter), line, options, status);
  } catch (const InputError& e) {
    *status = identifiers::kUnusable;
    return formatJsonError(line, identifiers::kInvalidInput.id, e.aboutLine());
  } catch (const std::bad_alloc&) {
    *status = identifiers::kUnusable;
    return formatJsonError(line, identifiers::kInvalidInput.id, "out of memory");
  }
}

std::string answerStacked(std::size_t k, std::size_t end, long line, const BatchOptions& options,
                          int* status) {
  *status = identifiers::kSuccess;
  try {
    return answerSystem(options.systems->system(k, end), line, options, status);
  } catch (const InputError& e) {
    *status = identifiers::kUnusable;
    return formatJsonError(line, identifiers::kInvalidInput.id, e.what());
  } catch (const std::bad_alloc&) {
    *status = identifiers::kUnusable;
    return formatJsonError(line, identifiers::kInvalidInput.id, "out of memory");
  }
}

namespace {

// A chunk ends after this many lines or once its text reaches this size: small
// systems travel in groups (one hand-off to a worker per chunk, not per system), a
// large one alone. Lines the workers read from the file themselves travel in larger
// chunks (see BatchRun's constructor): their text never passes through the parent.
constexpr std::size_t kChunkLines = 32;
constexpr std::size_t kChunkBytes = 64 * 1024;
// Held systems (a MAT-file's stack) need no text cut into lines, and each chunk costs
// the parent a round of poll, pipe reads and writes and a wake-up of the worker: their
// chunks hold up to this many bytes of matrices, at most kHeldChunkLines systems, but
// never so many that fewer than kHeldChunksPerWorker chunks would come to each worker.
constexpr std::size_t kHeldChunkBytes = 256 * 1024;
constexpr std::size_t kHeldChunkLines = 1024;
constexpr std::size_t kHeldChunksPerWorker = 4;
// Text read ahead and not yet answered, at most (one larger chunk is always let in).
constexpr std::size_t kMaxHeldBytes = 256 * 1024 * 1024;
// Chunks handed to one worker at a time: the next one waits in its pipe while it
// computes, so it never waits for the hand-off (see BatchRun::canTake).
constexpr std::size_t kQueuedPerWorker = 2;
constexpr std::size_t kReadSize = 256 * 1024;
constexpr std::size_t kRequestPipeBytes = 256 * 1024;
// The reply pipe of a worker answering held systems holds a chunk's answers (a few
// hundred lines), which it then writes at once, waking the parent once. The parent
// reads at least this much at a time, and all that the reply under way still lacks.
constexpr std::size_t kReplyPipeBytes = 256 * 1024;
constexpr std::size_t kReplyReadBytes = 64 * 1024;
// Buffers of chunk texts and answers up to this size are kept for reuse once written
// out, this many at most (the reader and the replies take a few at a time; the bound
// holds whatever the number of workers).
constexpr std::size_t kSpareTextBytes = 4 * kChunkBytes;
constexpr std::size_t kSpareTexts = 16;

using Clock = std::chrono::steady_clock;
// A worker without an answer for this long is reported (when no --line-timeout ends it).
constexpr double kStallReportSeconds = 60;
// How often the batch looks at its workers while some are busy.
constexpr int kWatchMilliseconds = 1000;

// The signals that stop a batch at a line boundary. Their handler only writes the
// signal's number to a pipe the batch polls (and keeps the first one).
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t stopSignal = 0;
int stopPipeWrite = -1;

void onStopSignal(int sig) {
  if (stopSignal == 0) stopSignal = sig;
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  if (stopPipeWrite >= 0 && ::write(stopPipeWrite, &byte, 1) < 0) {
    // The pipe is full: a byte is already waiting.
  }
  errno = saved;
}

// One line on standard error about the batch's workers.
void report(const std::string& text) {
  const std::string line = "pelzar: " + text + "\n";
  if (!writeFull(STDERR_FILENO, line.data(), line.size())) {
    // Nowhere to report to.
  }
}

std::string signalName(int sig) {
  const char* name = sigabbrev_np(sig);
  return name ? std::string("SIG") + name : "signal " + std::to_string(sig);
}

// Where a request's systems are: its text follows the header on the pipe; its text is
// bytes [offset, offset + bytes) of the input file, which the worker reads itself; or
// it is systems offset, offset + 1, ... of BatchOptions::systems.
enum RequestKind : std::uint32_t { kTextFollows = 0, kFileRange = 1, kHeldSystems = 2 };

// The frames on a worker's pipes: a request is its header (and then `bytes` of text
// when it follows), `lines` lines each ending in '\n' (the file's last line may lack
// it) or `lines` held systems; a reply its header and then `bytes` of answers, one line
// each, in order.
struct RequestHeader {
  std::int64_t firstLine;
  std::uint64_t bytes;
  std::uint64_t offset;
  std::uint32_t lines;
  std::uint32_t kind;
};
struct ReplyHeader {
  std::uint64_t bytes;
  std::int32_t status;  // the worst status of the answers, or kInputChanged
};
// The reply of a worker that found fewer bytes in the file than the parent had read
// there: the file changed under the batch, and the batch stops.
constexpr std::int32_t kInputChanged = -1;

// A request's header with its padding bytes cleared (they travel through the pipe too).
RequestHeader requestHeader(RequestKind kind, long firstLine, std::uint64_t offset,
                            std::size_t bytes, std::uint32_t lines) {
  RequestHeader h;
  std::memset(&h, 0, sizeof h);
  h.firstLine = firstLine;
  h.bytes = bytes;
  h.offset = offset;
  h.lines = lines;
  h.kind = kind;
  return h;
}

// A worker process: answers the requests on `in` one after another until the pipe
// closes. file is the input file for kFileRange requests (else -1). It never returns.
[[noreturn]] void workerMain(int in, int out, int file, const BatchOptions& options) {
  // The lines' text, then room for the reader to parse each line where it is.
  std::string text, reply;
  for (;;) {
    RequestHeader h{};
    if (!readFull(in, &h, sizeof h)) _exit(0);
    reply.assign(sizeof(ReplyHeader), '\0');
    int worst = 0;
    if (h.kind == kHeldSystems) {
      for (std::uint32_t k = 0; k < h.lines; ++k) {
        int status = 0;
        reply += answerStacked(static_cast<std::size_t>(h.offset + k),
                               static_cast<std::size_t>(h.offset + h.lines),
                               static_cast<long>(h.firstLine + k), options, &status);
        reply += '\n';
        worst = std::max(worst, status);
      }
    } else {
      std::size_t size = h.bytes;
      text.resize(size + 1 + kReadPadding);
      if (h.kind == kFileRange) {
        if (!readAt(file, text.data(), size, h.offset)) worst = kInputChanged;
      } else if (!readFull(in, text.data(), size)) {
        _exit(0);
      }
      if (size == 0 || text[size - 1] != '\n') text[size++] = '\n';
      std::size_t pos = 0;
      for (std::uint32_t k = 0; k < h.lines && worst != kInputChanged; ++k) {
        std::size_t end = text.find('\n', pos);
        if (end >= size) end = size - 1;
        int status = 0;
        reply +=
            answerLine(std::string_view(text).substr(pos, end - pos),
                       static_cast<long>(h.firstLine + k), options, &status, text.size() - end);
        reply += '\n';
        worst = std::max(worst, status);
        pos = end + 1;
      }
      if (worst == kInputChanged) reply.resize(sizeof(ReplyHeader));
    }
    ReplyHeader r{reply.size() - sizeof(ReplyHeader), worst};
    std::memcpy(reply.data(), &r, sizeof r);
    if (!writeFull(out, reply.data(), reply.size())) _exit(0);
  }
}

// Closes every descriptor above 2 except those in keep (-1 entries keep nothing).
void closeOtherDescriptors(std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned next = 3;  // the lowest descriptor not yet closed or kept
  for (int fd : keep) {
    if (fd < static_cast<int>(next)) continue;
    if (static_cast<unsigned>(fd) > next) close_range(next, static_cast<unsigned>(fd) - 1, 0);
    next = static_cast<unsigned>(fd) + 1;
  }
  close_range(next, ~0u, 0);
}

// Lines of the input, answered together; a chunk is written out once every part of
// it is answered. It has one part, or, after its worker ended while computing it, one
// part per line, each computed alone.
struct Part {
  std::size_t begin = 0, end = 0;  // its text: chunk text [begin, end) (held systems: indices)
  std::uint32_t lines = 0;
  long firstLine = 0;
  std::string answers;
  bool done = false;
  bool endedAWorker = false;  // its computation ended a worker once already
};
struct Chunk {
  std::string text;          // when its text travels through the pipes
  std::uint64_t offset = 0;  // else where it begins in the file, or its first held system
  std::size_t bytes = 0;     // its text's size in the file
  std::uint32_t lines = 0;
  std::vector<Part> parts;
  std::size_t partsLeft = 0;
  int status = 0;
};
struct Task {
  Chunk* chunk;
  std::size_t part;
};

// A request on its way to a worker: its header, then its text, which stays in its chunk
// (a chunk is released only once answered, so never before its text is sent).
struct Outgoing {
  RequestHeader header;
  const char* text;
  std::size_t size;
};

struct Worker {
  pid_t pid = -1;
  int toFd = -1, fromFd = -1;
  std::deque<Task> assigned;  // sent (or being sent), in the order it answers them
  std::deque<Outgoing> out;   // requests not yet wholly written to the pipe
  std::size_t outSent = 0;    // bytes of out.front() written
  std::string inBuf;          // its first inHeld bytes: replies read, not yet whole
  std::size_t inHeld = 0;
  Clock::time_point since;    // of its last answer, or when it was given work while idle
  bool stallReported = false;
  bool timedOut = false;  // ended by the batch for giving no answer in time
};

std::string formatSeconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

std::string describeEnd(int waitStatus) {
  return "the computation of this system ended its process: " + processEnd(waitStatus);
}

class BatchRun {
 public:
  BatchRun(int in, ResultChannel& out, const BatchOptions& options)
      : in_(in),
        out_(out),
        options_(options),
        maxWorkers_(std::max(1u, options.workers)),
        capacity_(4 * static_cast<std::size_t>(maxWorkers_) + 4),
        nextLine_(options.firstLine),
        bar_(options.progress, options.totalLines) {
    workers_.resize(maxWorkers_);
    struct stat st {};
    if (options.systems) {
      mode_ = kHeldSystems;
      const std::size_t bytes = std::max<std::size_t>(options.systems->systemBytes, 1);
      const std::size_t perWorker =
          options.systems->count / (kHeldChunksPerWorker * static_cast<std::size_t>(maxWorkers_));
      heldChunkLines_ =
          std::max<std::size_t>(1, std::min({kHeldChunkBytes / bytes, kHeldChunkLines, perWorker}));
    } else if (::fstat(in, &st) == 0 && S_ISREG(st.st_mode)) {
      // The workers read the lines where they are. They get a descriptor of their own
      // number (standard input, where the file may be, is /dev/null for them).
      const off_t at = ::lseek(in, 0, SEEK_CUR);
      if (at >= 0) file_ = ::fcntl(in, F_DUPFD_CLOEXEC, 3);
      if (file_ >= 0) {
        mode_ = kFileRange;
        pendingOffset_ = static_cast<std::uint64_t>(at);
        // As many bytes a chunk as held systems take (each chunk costs the parent a
        // round of poll, pipe reads and writes and a wake-up of a worker), but never so
        // many that fewer than kHeldChunksPerWorker chunks would come to each worker.
        const std::uint64_t left =
            st.st_size > at ? static_cast<std::uint64_t>(st.st_size - at) : 0;
        const std::uint64_t perWorker =
            left / (kHeldChunksPerWorker * static_cast<std::uint64_t>(maxWorkers_));
        chunkBytes_ = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(perWorker, kChunkBytes, kHeldChunkBytes));
        chunkLines_ = kHeldChunkLines;
      }
    }
    if (mode_ == kTextFollows && !options.prefix.empty()) {
      pending_.assign(options.prefix.data(), options.prefix.size());
      pendingSize_ = pending_.size();
    }
  }
  ~BatchRun() {
    if (file_ >= 0) ::close(file_);
  }
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;

  BatchStatus run() {
    if (pendingSize_ > 0) cutChunks(false);  // the prefix, as if it had just been read
    while (!stopped_ && !(inputDone_ && window_.empty())) {
      if (mode_ == kHeldSystems) takeHeld();
      assign();
      flushRequests();
      if (stopped_ || signalled()) break;
      pollOnce();
      if (signalled()) break;
      watchWorkers();
      writeAnswered();
    }
    if (stopSignal != 0) {
      stopped_ = true;
      result_.signal = stopSignal;
    }
    result_.linesWritten = written_;
    bar_.finish();
    finishWorkers();
    result_.failure = failure_;
    if (!result_.readError.empty() || !failure_.empty()) result_.status = identifiers::kUnusable;
    return result_;
  }

 private:
  bool signalled() const { return stopSignal != 0; }

  // Workers that gave no answer for a while: ended after the line timeout (their lines
  // are answered by workerEnded), otherwise reported once, stopped ones at once.
  void watchWorkers() {
    const Clock::time_point now = Clock::now();
    for (Worker& w : workers_) {
      if (w.pid < 0 || w.assigned.empty()) continue;
      const double idle = std::chrono::duration<double>(now - w.since).count();
      const Part& p = w.assigned.front().chunk->parts[w.assigned.front().part];
      const std::string lines = p.lines == 1 ? "line " + std::to_string(p.firstLine)
                                             : "lines " + std::to_string(p.firstLine) + "-" +
                                                   std::to_string(p.firstLine + p.lines - 1);
      if (options_.lineTimeout > 0 && idle >= options_.lineTimeout) {
        if (!w.timedOut) kill(w.pid, SIGKILL);
        w.timedOut = true;
        continue;
      }
      if (w.stallReported || idle < 2) continue;
      siginfo_t info{};
      const bool stopped =
          waitid(P_PID, static_cast<id_t>(w.pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == w.pid;
      if (stopped) {
        report("worker " + std::to_string(w.pid) + " (" + lines + ") was stopped by " +
               signalName(info.si_status) + "; the batch waits for it (SIGCONT resumes it)");
        w.stallReported = true;
      } else if (idle >= kStallReportSeconds) {
        report("worker " + std::to_string(w.pid) + " (" + lines + ") has given no answer for " +
               std::to_string(static_cast<long>(idle)) +
               " s; the batch waits for it (--line-timeout ends such lines)");
        w.stallReported = true;
      }
    }
  }

  bool windowFull() const {
    return !window_.empty() && (window_.size() >= capacity_ || heldBytes_ >= kMaxHeldBytes);
  }

  // Input: whole lines into chunks; at the end the rest is a last line.
  void cutChunks(bool atEnd) {
    while (scan_ < pendingSize_) {
      const void* nl = std::memchr(pending_.data() + scan_, '\n', pendingSize_ - scan_);
      if (!nl) break;
      scan_ = static_cast<std::size_t>(static_cast<const char*>(nl) - pending_.data()) + 1;
      ++lines_;
      if (lines_ == chunkLines_ || scan_ - chunkStart_ >= chunkBytes_) cut();
    }
    if (atEnd) {
      if (scan_ < pendingSize_) {
        if (pending_.size() == pendingSize_) pending_.resize(pendingSize_ + 1);
        pending_[pendingSize_++] = '\n';
        scan_ = pendingSize_;
        ++lines_;
        addedNewline_ = true;
      }
      if (lines_ > 0) cut();
    }
    if (chunkStart_ > 0)
      std::memmove(pending_.data(), pending_.data() + chunkStart_, pendingSize_ - chunkStart_);
    pendingOffset_ += chunkStart_;
    pendingSize_ -= chunkStart_;
    scan_ -= chunkStart_;
    chunkStart_ = 0;
  }

  void cut() {
    Chunk c;
    c.bytes = scan_ - chunkStart_;
    if (mode_ == kFileRange) {
      c.offset = pendingOffset_ + chunkStart_;
      if (addedNewline_ && scan_ == pendingSize_) --c.bytes;  // not in the file
    } else {
      c.text = spareBuffer();
      c.text.assign(pending_, chunkStart_, c.bytes);
    }
    c.lines = lines_;
    Part p;
    p.end = c.bytes;
    p.lines = lines_;
    p.firstLine = nextLine_;
    c.parts.push_back(std::move(p));
    c.partsLeft = 1;
    nextLine_ += lines_;
    heldBytes_ += c.text.size();
    window_.push_back(std::move(c));
    todo_.push_back({&window_.back(), 0});
    chunkStart_ = scan_;
    lines_ = 0;
  }

  // Chunks of held systems, as many as the window takes.
  void takeHeld() {
    const std::size_t count = options_.systems->count;
    while (!inputDone_ && !windowFull()) {
      if (nextHeld_ == count) {
        inputDone_ = true;
        break;
      }
      Chunk c;
      c.offset = nextHeld_;
      c.lines = static_cast<std::uint32_t>(std::min(heldChunkLines_, count - nextHeld_));
      Part p;
      p.end = c.lines;
      p.lines = c.lines;
      p.firstLine = nextLine_;
      c.parts.push_back(std::move(p));
      c.partsLeft = 1;
      nextLine_ += c.lines;
      nextHeld_ += c.lines;
      window_.push_back(std::move(c));
      todo_.push_back({&window_.back(), 0});
    }
  }

  // The request for part p of chunk c.
  Outgoing outgoing(const Chunk& c, const Part& p) const {
    const std::size_t size = p.end - p.begin;
    if (mode_ == kTextFollows)
      return {requestHeader(kTextFollows, p.firstLine, 0, size, p.lines), c.text.data() + p.begin,
              size};
    return {requestHeader(mode_, p.firstLine, c.offset + p.begin, mode_ == kFileRange ? size : 0,
                          p.lines),
            nullptr, 0};
  }

  // A buffer for a chunk's text or answers: one kept from a chunk written out (a fresh
  // one would cost the kernel new pages, chunk after chunk), or a new one.
  std::string spareBuffer() {
    if (spareTexts_.empty()) return std::string();
    std::string s = std::move(spareTexts_.back());
    spareTexts_.pop_back();
    return s;
  }
  // Keeps a buffer for spareBuffer, unless it holds no memory of its own (the text of a
  // chunk that is read from the file or held), is larger than a chunk's usually are, or
  // enough are kept.
  void keepBuffer(std::string&& s) {
    if (s.capacity() <= std::string().capacity() || s.capacity() > kSpareTextBytes ||
        spareTexts_.size() >= kSpareTexts)
      return;
    s.clear();
    spareTexts_.push_back(std::move(s));
  }

  void inputChanged() {
    result_.readError =
        "the file changed while the batch read it (its lines could not be read again where "
        "they were found)";
    stopped_ = true;
  }

  void readInput() {
    // pending_ keeps its size; only pendingSize_ of it is input, so that the room for
    // the next read is not cleared again every time.
    if (pending_.size() < pendingSize_ + kReadSize) pending_.resize(pendingSize_ + kReadSize);
    ssize_t n = ::read(in_, pending_.data() + pendingSize_, kReadSize);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    pendingSize_ += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    if (n < 0) result_.readError = "cannot read: " + reason(errno);
    if (n <= 0) inputDone_ = true;
    cutChunks(inputDone_);
  }

  // Hands waiting tasks to the least busy worker, starting workers (up to the limit)
  // while every running one is busy.
  void assign() {
    while (!todo_.empty()) {
      const Task t = todo_.front();
      Worker* best = nullptr;
      Worker* idleSlot = nullptr;
      for (Worker& w : workers_) {
        if (w.pid < 0) {
          if (!idleSlot) idleSlot = &w;
          continue;
        }
        if (canTake(w, t) && (!best || w.assigned.size() < best->assigned.size())) best = &w;
      }
      if ((!best || !best->assigned.empty()) && idleSlot) {
        if (spawn(*idleSlot))
          best = idleSlot;
        else if (!best)
          return;
      }
      if (!best) return;
      todo_.pop_front();
      if (best->assigned.empty()) {
        best->since = Clock::now();
        best->stallReported = false;
      }
      best->out.push_back(outgoing(*t.chunk, t.chunk->parts[t.part]));
      best->assigned.push_back(t);
    }
  }

  // A worker with nothing to do takes any task. A second one waits in its pipe only
  // where hand-offs cost: when both are chunks of several (small) systems. A task of
  // one system (a large one, or a line computed alone) waits for a free worker, so
  // that none sits idle at the end while another has such a task queued.
  static bool canTake(const Worker& w, const Task& t) {
    if (w.assigned.empty()) return true;
    if (w.assigned.size() >= kQueuedPerWorker || linesOf(t) < 2) return false;
    for (const Task& a : w.assigned)
      if (linesOf(a) < 2) return false;
    return true;
  }
  static std::uint32_t linesOf(const Task& t) { return t.chunk->parts[t.part].lines; }

  bool spawn(Worker& w) {
    int req[2], rep[2];
    if (pipe2(req, O_CLOEXEC) != 0) return spawnFailed();
    if (pipe2(rep, O_CLOEXEC) != 0) {
      close(req[0]);
      close(req[1]);
      return spawnFailed();
    }
    const pid_t pid = fork();
    if (pid < 0) {
      for (int fd : {req[0], req[1], rep[0], rep[1]}) close(fd);
      return spawnFailed();
    }
    if (pid == 0) {
      // The worker: no part of the parent's descriptors but its two pipe ends (its
      // standard output already points at standard error), and it ends with the parent.
      std::signal(SIGPIPE, SIG_DFL);
      // The parent's handlers are not the worker's. Interrupt and quit from the terminal
      // reach the whole process group: the parent handles them and ends the workers
      // itself (a worker must not die of them first, or dump core).
      for (int sig : {SIGTERM, SIGHUP}) {
        struct sigaction a {};
        if (sigaction(sig, nullptr, &a) == 0 && a.sa_handler == onStopSignal)
          std::signal(sig, SIG_DFL);
      }
      std::signal(SIGINT, SIG_IGN);
      std::signal(SIGQUIT, SIG_IGN);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent_) _exit(0);
      int null = open("/dev/null", O_RDONLY);
      if (null >= 0 && null != STDIN_FILENO) {
        dup2(null, STDIN_FILENO);
        close(null);
      }
      closeOtherDescriptors({req[0], rep[1], file_, options_.systems ? options_.systems->file : -1});
      workerMain(req[0], rep[1], file_, options_);
    }
    close(req[0]);
    close(rep[1]);
    fcntl(req[1], F_SETFL, fcntl(req[1], F_GETFL) | O_NONBLOCK);
    // Room for the chunks queued to it (64 KiB, the default, holds less than one of
    // small systems): fewer partial writes and rounds of poll. Where the system allows
    // no more, the default does.
    fcntl(req[1], F_SETPIPE_SZ, static_cast<int>(kRequestPipeBytes));
    if (mode_ == kHeldSystems) fcntl(rep[0], F_SETPIPE_SZ, static_cast<int>(kReplyPipeBytes));
    w.pid = pid;
    w.toFd = req[1];
    w.fromFd = rep[0];
    return true;
  }

  bool spawnFailed() {
    const int err = errno;
    bool anyAlive = false;
    for (const Worker& w : workers_) anyAlive = anyAlive || w.pid > 0;
    if (!anyAlive) {
      failure_ = std::string("cannot start a worker process: ") + std::strerror(err);
      stopped_ = true;
    }
    return false;
  }

  // Writes what the pipes take of the queued requests, headers and texts gathered into
  // one writev (the texts are not copied on the way).
  void flushRequests() {
    for (Worker& w : workers_) {
      while (w.pid > 0 && !w.out.empty()) {
        iovec iov[2 * kQueuedPerWorker + 2];
        int count = 0;
        std::size_t skip = w.outSent;
        for (const Outgoing& o : w.out) {
          if (count + 2 > static_cast<int>(std::size(iov))) break;
          const std::size_t h = sizeof o.header;
          if (skip < h)
            iov[count++] = {const_cast<char*>(reinterpret_cast<const char*>(&o.header)) + skip,
                            h - skip};
          const std::size_t t = skip > h ? skip - h : 0;
          if (o.size > t) iov[count++] = {const_cast<char*>(o.text) + t, o.size - t};
          skip = 0;
        }
        ssize_t k = ::writev(w.toFd, iov, count);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;  // full (or the worker ended: its reply pipe tells)
        auto left = static_cast<std::size_t>(k);
        while (left > 0) {
          const std::size_t rest = sizeof(RequestHeader) + w.out.front().size - w.outSent;
          if (left < rest) {
            w.outSent += left;
            break;
          }
          left -= rest;
          w.out.pop_front();
          w.outSent = 0;
        }
      }
    }
  }

  void pollOnce() {
    std::vector<pollfd> fds;
    std::vector<Worker*> owners;
    const bool wantInput = mode_ != kHeldSystems && !inputDone_ && !windowFull();
    if (wantInput) {
      fds.push_back({in_, POLLIN, 0});
      owners.push_back(nullptr);
    }
    for (Worker& w : workers_) {
      if (w.pid < 0) continue;
      fds.push_back({w.fromFd, POLLIN, 0});
      owners.push_back(&w);
      if (!w.out.empty()) {
        fds.push_back({w.toFd, POLLOUT, 0});
        owners.push_back(&w);
      }
    }
    if (fds.empty()) return;
    if (stopPipeRead_ >= 0) {
      fds.push_back({stopPipeRead_, POLLIN, 0});
      owners.push_back(nullptr);
    }
    bool busy = false;
    for (const Worker& w : workers_) busy = busy || (w.pid > 0 && !w.assigned.empty());
    if (::poll(fds.data(), fds.size(), busy ? kWatchMilliseconds : -1) < 0)
      return;  // EINTR: go round again
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      Worker* w = owners[k];
      if (fds[k].fd == stopPipeRead_) continue;  // the loop sees the signal
      if (!w)
        readInput();
      else if (fds[k].fd == w->fromFd && w->pid > 0)
        readReplies(*w);
      // POLLOUT: flushRequests writes on the next round.
    }
  }

  void readReplies(Worker& w) {
    // Straight into the worker's buffer, whose size stays (only inHeld bytes are
    // replies), so that its room is not cleared again for every read.
    std::size_t room = kReplyReadBytes;
    if (w.inHeld >= sizeof(ReplyHeader)) {
      ReplyHeader h;
      std::memcpy(&h, w.inBuf.data(), sizeof h);
      const std::size_t whole = sizeof h + h.bytes;  // the reply under way, at the start
      if (whole > w.inHeld) room = std::max(room, whole - w.inHeld);
    }
    if (w.inBuf.size() - w.inHeld < room) w.inBuf.resize(w.inHeld + room);
    ssize_t n = ::read(w.fromFd, w.inBuf.data() + w.inHeld, w.inBuf.size() - w.inHeld);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      workerEnded(w);
      return;
    }
    w.inHeld += static_cast<std::size_t>(n);
    std::size_t used = 0;
    while (w.inHeld - used >= sizeof(ReplyHeader)) {
      ReplyHeader h;
      std::memcpy(&h, w.inBuf.data() + used, sizeof h);
      if (w.inHeld - used - sizeof h < h.bytes) break;
      if (h.status == kInputChanged) {
        inputChanged();
        return;
      }
      const Task t = w.assigned.front();
      w.assigned.pop_front();
      w.since = Clock::now();
      w.stallReported = false;
      std::string answers = spareBuffer();
      answers.assign(w.inBuf, used + sizeof h, h.bytes);
      partDone(t, std::move(answers), h.status);
      used += sizeof h + h.bytes;
    }
    std::memmove(w.inBuf.data(), w.inBuf.data() + used, w.inHeld - used);
    w.inHeld -= used;
  }

  void partDone(const Task& t, std::string answers, int status) {
    Part& p = t.chunk->parts[t.part];
    p.answers = std::move(answers);
    p.done = true;
    t.chunk->status = std::max(t.chunk->status, status);
    if (--t.chunk->partsLeft == 0) {
      heldBytes_ -= t.chunk->text.size();
      keepBuffer(std::move(t.chunk->text));
      t.chunk->text = std::string();
    }
  }

  // A worker's pipe closed: it ended. The task it was computing is to blame: alone, it
  // is answered with an error object; with other lines, each of its lines is computed
  // again alone. The tasks queued behind it go back to the front of the queue.
  void workerEnded(Worker& w) {
    close(w.toFd);
    close(w.fromFd);
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    w.pid = -1;
    w.out.clear();
    w.outSent = 0;
    w.inBuf.clear();
    w.inHeld = 0;
    const bool timedOut = w.timedOut;
    w.timedOut = false;
    if (w.assigned.empty() || signalled()) return;  // a stopping batch answers no more
    const Task crashed = w.assigned.front();
    for (auto it = w.assigned.rbegin(); it + 1 != w.assigned.rend(); ++it) todo_.push_front(*it);
    w.assigned.clear();
    Chunk& c = *crashed.chunk;
    Part& p = c.parts[crashed.part];
    if (p.lines == 1 && timedOut) {
      partDone(crashed,
               formatJsonError(p.firstLine, identifiers::kLineTimeout.id,
                               "no answer within the line timeout of " +
                                   formatSeconds(options_.lineTimeout) + " s") +
                   "\n",
               1);
      return;
    }
    if (p.lines == 1 && !p.endedAWorker) {
      // A line computed alone whose worker ended: perhaps killed from outside. It is
      // computed once more; only a second end is its own.
      p.endedAWorker = true;
      todo_.push_front(crashed);
      return;
    }
    if (p.lines == 1) {
      partDone(
          crashed,
          formatJsonError(p.firstLine, identifiers::kProcessEnded.id, describeEnd(status)) + "\n",
          identifiers::kModuleFailed);
      return;
    }
    // Only a chunk's single first part has more than one line.
    std::string fromFile;
    const std::string* text = &c.text;
    if (mode_ == kFileRange) {
      fromFile.resize(c.bytes);
      if (!readAt(file_, fromFile.data(), c.bytes, c.offset)) {
        inputChanged();
        return;
      }
      text = &fromFile;
    }
    std::vector<Part> single;
    std::size_t pos = p.begin;
    for (std::uint32_t k = 0; k < p.lines; ++k) {
      Part s;
      s.begin = pos;
      if (mode_ == kHeldSystems) {
        s.end = pos + 1;
      } else {
        const std::size_t nl = text->find('\n', pos);
        s.end = nl == std::string::npos ? text->size() : nl + 1;
      }
      s.lines = 1;
      s.firstLine = p.firstLine + k;
      // Not marked: the chunk's end may have been another line's (or an outside kill);
      // each line is blamed only for an end of its own, computed alone, twice.
      pos = s.end;
      single.push_back(std::move(s));
    }
    c.parts = std::move(single);
    c.partsLeft = c.parts.size();
    for (std::size_t k = c.parts.size(); k-- > 0;) todo_.push_front({&c, k});
  }

  void writeAnswered() {
    while (!stopped_ && !signalled() && !window_.empty() && window_.front().partsLeft == 0) {
      Chunk& c = window_.front();
      std::string answers;
      if (c.parts.size() == 1) {
        answers = std::move(c.parts[0].answers);
      } else {
        for (Part& p : c.parts) answers += p.answers;
      }
      result_.status = std::max(result_.status, c.status);
      if (!out_.write(answers)) {
        // Nothing more can be delivered: stop at once.
        result_.writeFailed = true;
        result_.writeErrno = errno;
        stopped_ = true;
      }
      keepBuffer(std::move(answers));
      written_ += c.lines;
      bar_.update(written_);
      window_.pop_front();
    }
  }

  // Normal end: the workers see their pipes close and exit. After a failed write (or
  // when no worker could be started) the batch ends now: the workers are killed.
  void finishWorkers() {
    for (Worker& w : workers_) {
      if (w.pid < 0) continue;
      close(w.toFd);
      if (stopped_) kill(w.pid, SIGKILL);
    }
    for (Worker& w : workers_) {
      if (w.pid < 0) continue;
      int status = 0;
      while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      close(w.fromFd);
      w.pid = -1;
    }
  }

  const int in_;
  RequestKind mode_ = kTextFollows;
  int file_ = -1;  // the input file, for the workers to read (kFileRange)
  int stopPipeRead_ = -1;

 public:
  void watchStopPipe(int fd) { stopPipeRead_ = fd; }

 private:
  ResultChannel& out_;
  const BatchOptions& options_;
  const unsigned maxWorkers_;
  const std::size_t capacity_;  // chunks read ahead, at most
  const pid_t parent_ = getpid();

  std::string pending_;  // input read (its first pendingSize_ bytes), not yet in a chunk
  std::size_t pendingSize_ = 0;
  std::uint64_t pendingOffset_ = 0;      // where pending_ begins in the file (kFileRange)
  bool addedNewline_ = false;            // the input's last line lacked one; pending_ has it
  std::size_t nextHeld_ = 0;             // the first held system not yet in a chunk
  std::size_t heldChunkLines_ = 1;       // held systems per chunk
  std::vector<std::string> spareTexts_;  // buffers of chunks written out (spareBuffer)
  std::size_t chunkStart_ = 0, scan_ = 0;
  std::size_t chunkLines_ = kChunkLines, chunkBytes_ = kChunkBytes;  // a chunk's bounds
  std::uint32_t lines_ = 0;
  long nextLine_;
  bool inputDone_ = false;

  std::deque<Chunk> window_;  // in input order; references stay valid at both ends
  std::deque<Task> todo_;
  std::size_t heldBytes_ = 0;
  std::vector<Worker> workers_;

  ProgressBar bar_;
  long written_ = 0;
  bool stopped_ = false;
  std::string failure_;
  BatchStatus result_;
};

}  // namespace

BatchStatus runBatch(int in, ResultChannel& out, const BatchOptions& options) {
  // A worker that ended or a closed standard output must show as a failed write, not
  // end the tool.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old);
  // The stopping signals, through a pipe the batch polls: it stops between whole
  // answers, ends the workers and reports the signal (main exits with 128 + it).
  int stopPipe[2] = {-1, -1};
  struct sigaction onStop {
  }, oldStop[std::size(kStopSignals)];
  const bool watching = pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) == 0;
  if (watching) {
    stopSignal = 0;
    stopPipeWrite = stopPipe[1];
    onStop.sa_handler = onStopSignal;
    sigemptyset(&onStop.sa_mask);
    onStop.sa_flags = SA_RESTART;  // a write under way finishes its line
    // A signal the tool was started with ignored (nohup, a background job of a shell)
    // stays ignored.
    for (std::size_t k = 0; k < std::size(kStopSignals); ++k) {
      sigaction(kStopSignals[k], nullptr, &oldStop[k]);
      if (oldStop[k].sa_handler != SIG_IGN) sigaction(kStopSignals[k], &onStop, nullptr);
    }
  }
  BatchRun run(in, out, options);
  if (watching) run.watchStopPipe(stopPipe[0]);
  BatchStatus s = run.run();
  if (watching) {
    for (std::size_t k = 0; k < std::size(kStopSignals); ++k)
      sigaction(kStopSignals[k], &oldStop[k], nullptr);
    stopPipeWrite = -1;
    close(stopPipe[0]);
    close(stopPipe[1]);
  }
  sigaction(SIGPIPE, &old, nullptr);
  return s;
}

}  // namespace pelzar
