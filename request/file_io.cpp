/*
 * Loops over read, write and pread until the requested bytes have moved: each pass advances by
 * what the kernel took or gave, and a call interrupted by a signal (EINTR) is repeated. A whole
 * input comes in either through readAll, which copies it, or through FileMapping, which maps it;
 * openToRead supplies a descriptor that the caller must close.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelzar {

bool writeFull(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool readFull(int fd, void* data, std::size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t k = ::read(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    // read does not set errno at the end of the input; clearing it keeps an older error from
    // passing as the reason.
    if (k == 0) errno = 0;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool readAt(int fd, char* p, std::size_t n, std::uint64_t offset) {
  while (n > 0) {
    ssize_t k = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (k < 0 && errno == EINTR) continue;
    if (k == 0) errno = 0;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
    offset += static_cast<std::uint64_t>(k);
  }
  return true;
}

bool readAll(int fd, std::string* text, std::size_t roomAfter) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    text->resize(size + roomAfter);
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::read(fd, text->data() + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    text->resize(done);  // the room past it stays
    // The file shrank after fstat: read met its end early, so what was got is the whole text.
    if (done < size) return true;
    // Whatever the file gained since fstat is read below (normally nothing).
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) {
      text->reserve(text->size() + roomAfter);
      return true;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text->append(buf, static_cast<std::size_t>(n));
  }
}

FileMapping::FileMapping(int fd, std::size_t roomAfter) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
  const auto size = static_cast<std::size_t>(st.st_size);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (size > SIZE_MAX - roomAfter - page) return;
  // Rounds up to whole pages: with 4096-byte pages, size 5000 and roomAfter 64 give 9159 / 4096 =
  // 2 pages, so span is 8192 and 3192 bytes follow the file.
  const std::size_t span = (size + roomAfter + page - 1) / page * page;
  // Zero pages for the whole span first, then the file over its start: the bytes past
  // the end of the file are the rest of its last page (zeros) and those reserved pages,
  // never pages past the end of the file (which would fault).
  void* base = ::mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return;
  if (::mmap(base, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED) {
    ::munmap(base, span);
    return;
  }
  // Set only once both mappings stand; after an earlier return base_ stays null and the destructor
  // unmaps nothing.
  base_ = base;
  size_ = size;
  span_ = span;
}

FileMapping::~FileMapping() {
  if (base_) ::munmap(base_, span_);
}

int openToRead(const std::string& path, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot open: " + reason(errno);
    return -1;
  }
  struct stat st {};
  // open with O_RDONLY succeeds on a folder; only a later read would fail.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    *why = "cannot read: " + reason(EISDIR);
    // Set last, since close and building the message may change errno.
    errno = EISDIR;
    return -1;
  }
  return fd;
}

std::string reason(int err) { return std::strerror(err); }

}  // namespace pelzar
