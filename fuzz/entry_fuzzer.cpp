// libFuzzer target of the module's entry: bytes decode into a request (argument and
// output counts, each argument real or complex, with or without imaginary storage and
// complex flag, shapes 0...8 in any combination or, for arrays without elements,
// dimensions near 2^31 and 2^32; entries from a pool of ordinary and extreme values).
// Every call must end with outputs of the promised shapes, with one of the errors of
// the module's table or with the host's out-of-memory error, must print nothing on
// standard output, and the module must release every block it took.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "errors.h"
#include "host.h"

extern "C" void hxFunction(int nlhs, haArray* plhs[], int nrhs, const haArray* prhs[]);

namespace {

const double kPool[] = {0.0,
                        -0.0,
                        1.0,
                        -1.0,
                        0.5,
                        -2.0,
                        3.0,
                        1e300,
                        -1e300,
                        1e-300,
                        4.9e-324,
                        -2.2250738585072014e-308 / 4,
                        std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
constexpr size_t kPoolSize = sizeof(kPool) / sizeof(kPool[0]);

struct Reader {
  const uint8_t* data;
  size_t size, pos = 0;
  uint8_t next() { return pos < size ? data[pos++] : 0; }
};

// Dimensions beyond the libraries' 32-bit integers and next to that limit.
const haSize kHugeDims[] = {(haSize{1} << 31) - 2, (haSize{1} << 31) - 1, haSize{1} << 31,
                            (haSize{1} << 31) + 1, (haSize{1} << 32) - 1, haSize{1} << 32,
                            (haSize{1} << 32) + 1};
constexpr size_t kHugeDimCount = sizeof(kHugeDims) / sizeof(kHugeDims[0]);

// Argument kinds: real; complex (flag and storage); storage without flag; flag
// without storage. A kind byte of 0xF0 or more makes an array without elements whose
// other dimension is huge: the rows byte picks which dimension is 0, the columns byte
// the huge one.
host::ArrayPtr decodeArray(Reader& in) {
  const uint8_t kindByte = in.next(), kind = kindByte % 4;
  const uint8_t rowsByte = in.next(), colsByte = in.next();
  haSize rows = rowsByte % 9, cols = colsByte % 9;
  if (kindByte >= 0xF0) {
    const haSize huge = kHugeDims[colsByte % kHugeDimCount];
    rows = rowsByte % 2 ? huge : 0;
    cols = rowsByte % 2 ? 0 : huge;
  }
  const size_t count = rows * cols;
  std::vector<double> re(count), im(count);
  for (size_t k = 0; k < count; ++k) re[k] = kPool[in.next() % kPoolSize];
  if (kind == 1 || kind == 2)
    for (size_t k = 0; k < count; ++k) im[k] = kPool[in.next() % kPoolSize];
  host::ArrayPtr a = kind == 1 || kind == 2 ? host::complexMatrix(rows, cols, re, im)
                                            : host::realMatrix(rows, cols, re);
  if (kind == 2) a->flags = 0;
  if (kind == 3) a->flags = haComplexFlag;
  return a;
}

// True when (id, message) is a row of the module's error table that the entry raises
// (every row but the Hessenberg kernels', which the entry does not call), or the
// host's error for a request whose memory the machine cannot give.
bool isEntryError(const std::string& id, const std::string& message) {
  if (id == "host:OutOfMemory" && message == "Out of memory.") return true;
  for (const ModuleErrorText& row : moduleErrorTable)
    if (&row != &moduleErrorText(ModuleError::hessenbergFailed) && id == row.id &&
        message == row.message)
      return true;
  return false;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "entry fuzzer: %s\n", what);
  std::abort();
}

// Calls the entry with file descriptor 1 pointed at a temporary file and fails when
// anything was written there (a library's message about an illegal argument).
host::CallResult callWithoutOutput(int nlhs, const std::vector<const haArray*>& inputs) {
  static FILE* sink = std::tmpfile();
  if (!sink) fail("no temporary file for standard output");
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(fileno(sink), 1);
  host::CallResult r = host::call(&hxFunction, nlhs, inputs);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  struct stat st;
  if (fstat(fileno(sink), &st) != 0 || st.st_size != 0)
    fail("the request printed on standard output");
  return r;
}

}  // namespace

// Shapes the host can make but no machine can hold must come back as the host's
// out-of-memory error, also under AddressSanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const int nrhs = in.next() % 8, nlhs = in.next() % 4;
  std::vector<host::ArrayPtr> args;
  for (int k = 0; k < nrhs; ++k) args.push_back(decodeArray(in));
  std::vector<const haArray*> inputs;
  for (auto& a : args) inputs.push_back(a.get());

  host::CallResult r = callWithoutOutput(nlhs, inputs);
  if (r.blocks.taken != r.blocks.released + r.blocks.reclaimed)
    fail("block count does not balance");
  if (!r.ok) {
    if (!isEntryError(r.id, r.message))
      fail(("undocumented error " + r.id + ": " + r.message).c_str());
    return 0;
  }
  if (r.blocks.reclaimed != 0) fail("a successful call left blocks for the host to reclaim");
  // A successful call had six inputs, at most two outputs, and a square A of order n.
  if (nrhs != 6 || nlhs > 2) fail("a malformed request succeeded");
  const haSize n = args[0]->dims[0], m = args[1]->dims[1], p = args[2]->dims[0];
  const haArray* zeros = r.outputs[0].get();
  if (!zeros || zeros->dims[1] != 1 || zeros->dims[0] > n)
    fail("first output is not a column of at most n zeros");
  if (nlhs == 2) {
    const haArray* rank = r.outputs[1].get();
    if (!rank || rank->dims[0] != 1 || rank->dims[1] != 1 || rank->imagPart)
      fail("rank output is not a real scalar");
    const double v = rank->realPart[0];
    if (!(v >= 0 && v <= static_cast<double>(std::min(m, p)) && v == std::floor(v)))
      fail("rank count out of range");
  } else if (r.outputs.size() != 1 || r.outputs[0] == nullptr) {
    fail("unexpected outputs");
  }
  return 0;
}
