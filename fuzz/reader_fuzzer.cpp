// libFuzzer target of the tool's JSON reader: any bytes give the six arrays of a request
// or an input error, never a crash or a leak. The bytes are read whole, as
// `pelzar zeros FILE` reads a file, and line by line, as a batch answers each line; a
// batch answer must be one line of JSON (an object with zeros and rank, or a line's
// error object), whatever bytes the input's messages quote.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "batch.h"
#include "host.h"
#include "reader_checks.h"
#include "system_reader.h"

namespace {

[[noreturn]] void fail(const char* what) { fuzzing::fail("reader", what); }
void checkArray(const haArray* a) { fuzzing::checkArray("reader", a); }

// Stands in for the module in the batch path: checks the six arguments and answers
// with one zero and a rank.
void stubEntry(int nlhs, haArray* plhs[], int nrhs, const haArray* prhs[]) {
  if (nrhs != 6 || nlhs != 2) fail("a request other than six inputs, two outputs");
  for (int k = 0; k < nrhs; ++k) checkArray(prhs[k]);
  if (prhs[5]->dims[0] != 1 || prhs[5]->dims[1] != 1 || prhs[5]->imagPart)
    fail("tol is not a real scalar");
  plhs[0] = haCreateDoubleScalar(-2.0);
  plhs[1] = haCreateDoubleScalar(1.0);
}

void readWhole(std::string_view text) {
  try {
    pelzar::SystemArrays s = pelzar::readSystem(text);
    for (const haArray* a : s.inputs()) checkArray(a);
  } catch (const pelzar::InputError& e) {
    if (e.line() < 0 || e.column() < 0 || (e.line() == 0) != (e.column() == 0))
      fail("a bad error position");
  }
}

void answerLines(std::string_view text) {
  pelzar::BatchOptions options;
  options.answer.entry = &stubEntry;
  long number = 1;
  for (std::size_t start = 0; start <= text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    int status = -1;
    const std::string answer =
        pelzar::answerLine(std::string(text.substr(start, end - start)), number, options, &status);
    if (status != 0 && status != 2) fail("a status other than success or unreadable input");
    if (answer.find('\n') != std::string::npos) fail("an answer of more than one line");
    nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    if (!parsed.is_object()) fail("an answer that is not a JSON object");
    if ((status == 0) != parsed.contains("zeros")) fail("the answer does not match the status");
    if (status == 2 && parsed.value("line", -1L) != number)
      fail("an error object without its line number");
    start = end + 1;
  }
}

}  // namespace

// A zero matrix of any size the 32-bit dimensions allow can be asked for; an allocation
// that cannot be made must come back as an error (calloc returns null), not end the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  readWhole(text);
  answerLines(text);
  return 0;
}
