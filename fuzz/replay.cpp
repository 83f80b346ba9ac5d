// Runs a fuzz target over the files named on the command line (a committed corpus), so
// that every kept input is a regression test of the ordinary and sanitizer builds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The input being replayed. A library that ends the process (the reference LAPACK's
// XERBLA stops the program, with status 0, after an illegal argument) must not pass for
// a clean replay: an exit while an input runs is reported and fails.
const char* current = nullptr;

void failOnEarlyExit() {
  if (!current) return;
  std::fprintf(stderr, "the process ended while replaying %s\n", current);
  std::fflush(stderr);
  _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  std::atexit(failOnEarlyExit);
  for (int k = 1; k < argc; ++k) {
    std::ifstream f(argv[k], std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "cannot read %s\n", argv[k]);
      return 2;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    current = argv[k];
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    current = nullptr;
  }
  std::printf("replayed %d inputs\n", argc - 1);
  return 0;
}
