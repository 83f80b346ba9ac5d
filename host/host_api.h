// The host operations the module uses: array handles with split real/imaginary
// column-major storage and a complex flag, zero-filled call-scoped memory, array
// creation and the error call that does not return. The module sees nothing else of
// the host. Our replacement of the host (host.cpp) implements them; a real host
// provides the same names.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define HA_HOST_API __attribute__((visibility("default")))
#else
#define HA_HOST_API
#endif

using haSize = std::size_t;

// Bit of haArray_tag::flags that marks an array as complex. The module treats an
// array as complex only when this bit is set and imaginary storage is present.
constexpr std::uint32_t haComplexFlag = 1u;

// Complexity argument of haCreateDoubleMatrix_730.
constexpr int haReal = 0;
constexpr int haComplex = 1;

// An array handle. Storage is column-major with the row count as leading dimension;
// imagPart is null for a real array.
struct haArray_tag {
  haSize dims[2];  // rows, columns
  double* realPart;
  double* imagPart;
  std::uint32_t flags;

  // Dimension vector; the first entry is the row count.
  const haSize* get_dimensions() const { return dims; }
};
typedef struct haArray_tag haArray;

extern "C" {

// Zero-filled block of count*size bytes, owned by the current call of the entry;
// reclaimed by the host when the call ends through hxErrMsgIdAndTxt.
HA_HOST_API void* haCalloc(std::size_t count, std::size_t size);
// Releases a block obtained from haCalloc (null is ignored).
HA_HOST_API void haFree(void* block);
// Reports the error to the caller of the entry and does not return.
[[noreturn]] HA_HOST_API void hxErrMsgIdAndTxt(const char* identifier, const char* message);

// New rows x cols array with zero-filled real storage and, for complexity 1,
// zero-filled imaginary storage.
HA_HOST_API haArray* haCreateDoubleMatrix_730(haSize rows, haSize cols, int complexity);
// New 1x1 real array holding value.
HA_HOST_API haArray* haCreateDoubleScalar(double value);
// Drops the imaginary storage (the array becomes real) when every imaginary entry is 0.
HA_HOST_API void haFreeImagIfZero(haArray* array);
// Column count.
HA_HOST_API haSize haGetN(const haArray* array);
// True when the array has no elements.
HA_HOST_API bool haIsEmpty(const haArray* array);
// First element of the real storage (0.0 for an empty array).
HA_HOST_API double haGetScalar(const haArray* array);

}  // extern "C"

// The module's entry, called by the host with the requested output count, the output
// slots (room for at least one), the input count and the inputs.
using hxEntry = void (*)(int nlhs, haArray* plhs[], int nrhs, const haArray* prhs[]);
