// Descriptor I/O for the tool and the readers: whole buffers written and read across
// interrupted and partial calls, a whole input read, and an input file opened with the
// reason of a failure. Every failure leaves errno telling why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelzar {

// Writes all n bytes at p to descriptor fd; false when a write failed.
bool writeFull(int fd, const char* p, std::size_t n);

// Reads exactly n bytes from fd into data; false at the end of the input (errno 0) or
// when a read failed.
bool readFull(int fd, void* data, std::size_t n);

// Reads exactly n bytes of the file fd from offset on into p (pread: the descriptor's
// own offset stays); false when the file holds fewer or a read failed.
bool readAt(int fd, char* p, std::size_t n, std::uint64_t offset);

// Reads the whole of fd into *text, with at least roomAfter bytes of capacity left past
// it. A regular file is read straight into a buffer of its size (a large input is not
// copied again and again as the buffer grows). False when a read failed.
bool readAll(int fd, std::string* text, std::size_t roomAfter);

// A regular file's bytes mapped read-only (MAP_PRIVATE, its pages taken from the page
// cache rather than copied into memory of the process), followed by at least roomAfter
// readable bytes of zeros. A large input costs no copy and no zero-filled buffer the
// size of the file; empty when the file is empty, not regular, or cannot be mapped (the
// caller then reads it). Unmapped when destroyed. The file must not shrink while mapped.
class FileMapping {
 public:
  FileMapping(int fd, std::size_t roomAfter);
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  bool mapped() const { return base_ != nullptr; }
  const char* data() const { return static_cast<const char*>(base_); }
  std::size_t size() const { return size_; }
  // The readable bytes past size() (at least roomAfter when mapped).
  std::size_t roomAfter() const { return span_ - size_; }

 private:
  void* base_ = nullptr;
  std::size_t size_ = 0, span_ = 0;
};

// Opens path for reading: the descriptor, or -1 with *why set to "cannot open: REASON"
// (also for a folder: "cannot read: Is a directory").
int openToRead(const std::string& path, std::string* why);

// errno's text, for messages: "No such file or directory".
std::string reason(int err);

}  // namespace pelzar
