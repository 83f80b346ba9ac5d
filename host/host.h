// Host side of our host replacement: creating input arrays, running the module's
// entry the way a host does (one allocation scope per call, the error call caught,
// every block of the call accounted for) and loading the module's shared library.
//
// The host state is per thread: calls on different threads are independent.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host_api.h"

namespace host {

// Destroys a host array and its storage.
HA_HOST_API void destroyArray(haArray* array);

struct ArrayDeleter {
  void operator()(haArray* array) const { destroyArray(array); }
};
using ArrayPtr = std::unique_ptr<haArray, ArrayDeleter>;

// A real rows x cols array from column-major values (values.size() == rows*cols, or
// empty for an all-zero array).
HA_HOST_API ArrayPtr realMatrix(haSize rows, haSize cols, const std::vector<double>& values = {});
// A complex array (complex flag set, imaginary storage present) from column-major
// real and imaginary parts (each empty or rows*cols long).
HA_HOST_API ArrayPtr complexMatrix(haSize rows, haSize cols, const std::vector<double>& re,
                                   const std::vector<double>& im);
HA_HOST_API ArrayPtr complexMatrix(haSize rows, haSize cols,
                                   const std::vector<std::complex<double>>& values);
HA_HOST_API ArrayPtr scalar(double value);

// Block accounting of one call.
struct BlockCount {
  std::size_t taken = 0;      // haCalloc blocks obtained during the call
  std::size_t released = 0;   // of those, released by the module with haFree
  std::size_t reclaimed = 0;  // of those, reclaimed by the host at the end of the call
};

struct CallResult {
  bool ok = false;
  std::vector<ArrayPtr> outputs;  // on success: the nlhs (at least 1) output slots
  std::string id;                 // on error: identifier and message
  std::string message;
  BlockCount blocks;
};

// Runs body in a fresh allocation scope, as the host runs one call of an entry: an
// error raised with hxErrMsgIdAndTxt ends body and is reported in the result; arrays
// created during the scope and not claimed by body are destroyed; blocks still held at
// the end are reclaimed and counted. body receives nothing; use call() for the entry.
HA_HOST_API CallResult invoke(void (*body)(void*), void* context);

template <class F>
CallResult run(F&& f) {
  return invoke([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

// Calls entry with nlhs outputs and the given inputs, as a host would.
HA_HOST_API CallResult call(hxEntry entry, int nlhs, const std::vector<const haArray*>& inputs);

// Loads the module's shared library (lazy binding: its libraries bind their references
// as they call them; a module linked with -z now binds its own at the load) and looks
// up its entry "hxFunction". Returns null and sets *error when either fails. The
// library stays loaded for the process.
HA_HOST_API hxEntry loadModule(const std::string& path, std::string* error);

// Blocks obtained by this thread's current scope and not yet released (0 outside).
HA_HOST_API std::size_t blocksHeld();

// Element access for tests and tools: column-major (i, j).
inline double re(const haArray* a, haSize i, haSize j = 0) {
  return a->realPart[i + j * a->dims[0]];
}
inline double im(const haArray* a, haSize i, haSize j = 0) {
  return a->imagPart ? a->imagPart[i + j * a->dims[0]] : 0.0;
}
inline bool isComplex(const haArray* a) { return (a->flags & haComplexFlag) && a->imagPart; }

}  // namespace host
