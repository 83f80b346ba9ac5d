// libFuzzer target of the MAT-file reader: any bytes, read as a file of level 4 or 5,
// give the six arrays of a request or an input error (never a crash, a leak, a read of
// memory the file did not fill, or more memory than the budget). Bytes whose header says
// level 7.3 are read as level 5. Level 7.3 files are HDF5 files, and HDF5 1.10.8 (the
// system's) has faults of its own on damaged ones that no order of our calls avoids:
// the attribute message's decoder reads past its buffer when a stored name length is
// too large (every access to an object's attributes decodes them all, by name, by index
// or by iteration alike), a variable-length string whose global heap reference is
// damaged is read from wild addresses (H5HG_read), and a failed object header load
// loses its H5O_t (H5O_protect); a zeroed global heap makes its load loop forever (the
// reader checks the heaps before it reads a string of variable length). Fed
// 7.3 files (written to a temporary file) from a corpus of valid ones, this fuzzer
// stopped on HDF5's faults within a few hundred inputs (an allocation of a damaged
// length in H5C_protect, then the leak under H5O_protect), not on the reader's;
// tests/cli/mat73_mutations.py counts them on damaged files instead. The file is a
// memory file reached through /proc/self/fd.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host.h"
#include "mat_reader.h"
#include "reader_checks.h"

namespace {

[[noreturn]] void fail(const char* what) { fuzzing::fail("mat", what); }
void checkArray(const haArray* a) { fuzzing::checkArray("mat", a); }

int memoryFile() {
  static const int fd = [] {
    const int f = memfd_create("pelzar-mat-fuzz", MFD_CLOEXEC);
    if (f < 0) fail("no memory file");
    return f;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= 128 && bytes[124] == 0 && bytes[125] == 2) bytes[125] = 1;
  if (bytes.size() >= 128 && bytes[124] == 2 && bytes[125] == 0) bytes[124] = 1;
  const int fd = memoryFile();
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    fail("cannot write the memory file");
  pelzar::MatVariables vars;
  vars.memoryBudget = std::size_t{64} << 20;  // the fuzzer's inputs stay small
  try {
    const pelzar::SystemArrays s = pelzar::readMatFile("/proc/self/fd/" + std::to_string(fd), vars);
    for (const haArray* a : s.inputs()) checkArray(a);
    if (s.tol->dims[0] != 1 || s.tol->dims[1] != 1) fail("tol is not a scalar");
  } catch (const pelzar::InputError&) {
    // Refused: what the reader must do with anything that is no system.
  }
  return 0;
}
