#include "system_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_io.h"
#include "system_reader.h"

namespace pelzar {

namespace {

// The signature HDF5 writes at the start of a file (a level 7.3 MAT-file has it at byte
// 512, behind the block that begins with the MAT-file header).
bool beginsAsHdf5(std::string_view bytes) {
  return bytes.substr(0, 8) == std::string_view("\x89HDF\r\n\x1a\n", 8);
}

// Whether bytes open a JSON object (its first byte past white space is "{"). A MAT-file
// never does (level 4 begins with a type code whose first byte is never "{").
bool beginsAsJson(std::string_view bytes) {
  const std::size_t k = bytes.find_first_not_of(" \t\r\n");
  return k != std::string_view::npos && bytes[k] == '{';
}

// What the content says, and the name where it says nothing: a MAT-file by its header, or
// by its name when it does not open as JSON (the MAT-file reader then says what it is).
bool isMatFile(std::string_view head, std::string_view path) {
  return looksLikeMatFile(head) || (hasMatExtension(path) && !beginsAsJson(head));
}

const char* const kHdf5WithoutHeader =
    "an HDF5 file without the MAT-file header (a level 7.3 MAT-file is HDF5 behind a "
    "512-byte block that begins with the 128-byte MAT-file header; this file has none)";

[[noreturn]] void systemError(const char* what, int err) {
  throw InputError(std::string(what) + ": " + reason(err));
}

// text: the bytes, with readableAfter bytes readable past them.
SystemArrays fromBytes(std::string_view text, std::size_t readableAfter, bool mat,
                       const FileOptions& o) {
  if (!mat && beginsAsHdf5(text)) throw InputError(kHdf5WithoutHeader);
  if (!mat && o.varsGiven)
    throw InputError("--vars names the variables of a MAT-file; this is JSON");
  if (mat) return readMatBytes(text, o.vars, o.tolOverride);
  return readSystem(text, o.tolOverride, readableAfter);
}

SystemArrays fromBytes(const std::string& text, bool mat, const FileOptions& o) {
  return fromBytes(text, text.capacity() - text.size(), mat, o);
}

}  // namespace

SystemArrays readSystemFile(const std::string& path, const FileOptions& o) {
  std::string why;
  const int fd = openToRead(path, &why);
  if (fd < 0) throw InputError(why);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  ::fstat(fd, &st);
  // The header decides for a regular file, read where it is (a MAT-file is then read by
  // its path); a pipe or device is read whole first.
  if (S_ISREG(st.st_mode)) {
    char head[128];
    ssize_t n;
    do {
      n = ::pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) systemError("cannot read", errno);
    const std::string_view bytes(head, static_cast<std::size_t>(n));
    if (isMatFile(bytes, path)) {
      if (beginsAsHdf5(bytes)) throw InputError(kHdf5WithoutHeader);
      return readMatFile(path, o.vars, o.tolOverride);
    }
    // A JSON file is read where the page cache holds it (a 400-state system is some
    // 3 MB of text); read into memory only when it cannot be mapped.
    const FileMapping mapping(fd, kReadPadding);
    if (mapping.mapped()) {
      const std::string_view text(mapping.data(), mapping.size());
      return fromBytes(text, mapping.roomAfter(), isMatFile(text, path), o);
    }
  }
  std::string text;
  if (!readAll(fd, &text, kReadPadding)) systemError("cannot read", errno);
  return fromBytes(text, isMatFile(text, path), o);
}

SystemArrays readSystemBytes(const std::string& text, const FileOptions& o) {
  return fromBytes(text, looksLikeMatFile(text), o);
}

}  // namespace pelzar
