#include "process_guard.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

#include "file_io.h"
#include "identifiers.h"

namespace pelzar {

namespace {

// Shared between the child and its parent (one anonymous shared page): the child's
// current step, which the parent reads once the child has ended. A step is written into
// the slot not in use and then made current, so that a child killed while it writes one
// leaves the previous step whole.
struct GuardState {
  struct Step {
    int status;
    char line[1900];
  } steps[2];
  int current;
  int answered;  // 1 once request() has returned
  int status;    // its status
};

// In the child of runGuarded only.
GuardState* childState = nullptr;

}  // namespace

void guardedStep(const std::string& line, int status) {
  GuardState* s = childState;
  if (!s) return;
  GuardState::Step& next = s->steps[1 - s->current];
  const std::size_t n = std::min(line.size(), sizeof next.line - 1);
  std::memcpy(next.line, line.data(), n);
  next.line[n] = '\0';
  next.status = status;
  // The stores above are made before the step is current (and the work it names
  // begins): a signal may end the process at any instruction.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  s->current = 1 - s->current;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

std::string processEnd(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) {
    const int sig = WTERMSIG(waitStatus);
    const char* name = strsignal(sig);
    return "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
  }
  if (WIFEXITED(waitStatus)) return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
  return "wait status " + std::to_string(waitStatus);
}

int runGuarded(const std::function<int()>& request) {
  void* page =
      mmap(nullptr, sizeof(GuardState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return request();
  GuardState* s = new (page) GuardState{};
  // A SIGCHLD ignored from the start would have the child reaped unseen.
  std::signal(SIGCHLD, SIG_DFL);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    munmap(page, sizeof(GuardState));
    return request();
  }
  if (pid == 0) {
    // The child ends with its parent: a signal that ends the tool ends the request too.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) raise(SIGKILL);
    childState = s;
    guardedStep("pelzar: the request ended the process", identifiers::kUnusable);
    const int status = request();
    // What runs after main returns (exit handlers, the libraries' destructors).
    guardedStep("pelzar: the process ended after its answer, at its exit",
                status != identifiers::kSuccess ? status : identifiers::kModuleFailed);
    s->status = status;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s->answered = 1;
    childState = nullptr;
    return status;
  }

  int w = 0;
  while (waitpid(pid, &w, 0) < 0) {
    if (errno == EINTR) continue;
    const std::string line =
        "pelzar: cannot wait for the process of the request: " + reason(errno) + "\n";
    if (!writeFull(STDERR_FILENO, line.data(), line.size())) {
      // Nowhere left to report to; the status says it.
    }
    return identifiers::kUnusable;
  }
  int status;
  if (WIFSIGNALED(w) && WTERMSIG(w) == SIGPIPE) {
    // As any writer to a pipe whose reader went away: ended by SIGPIPE, without a word.
    munmap(page, sizeof(GuardState));
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    raise(SIGPIPE);
    return identifiers::kUnusable;
  }
  if (s->answered && WIFEXITED(w)) {
    // Its own status, unless what ran at its exit ended it with 0 after a failure.
    status = WEXITSTATUS(w) != 0 ? WEXITSTATUS(w) : s->status;
  } else {
    const GuardState::Step& step = s->steps[s->current];
    const std::string line = std::string(step.line) + " (" + processEnd(w) + ")\n";
    if (!writeFull(STDERR_FILENO, line.data(), line.size())) {
      // Nowhere left to report to; the status says it.
    }
    status = step.status;
  }
  munmap(page, sizeof(GuardState));
  return status;
}

}  // namespace pelzar
