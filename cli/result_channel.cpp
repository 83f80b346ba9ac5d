#include "result_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "file_io.h"

namespace pelzar {

ResultChannel::ResultChannel() {
  std::fflush(stdout);
  fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    // No standard error to point at: stray output goes nowhere rather than into
    // the results.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
}

ResultChannel::~ResultChannel() {
  if (fd_ >= 0) close(fd_);
}

bool ResultChannel::write(const std::string& text) {
  if (fd_ < 0) {
    errno = EBADF;  // standard output was closed when the tool started
    return false;
  }
  return writeFull(fd_, text.data(), text.size());
}

}  // namespace pelzar
