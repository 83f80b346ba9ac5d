/*
 * Moves matrices between the host's separate real and imaginary arrays and the interleaved pairs
 * used by the numeric routines, and conjugates strided runs of such pairs.
 */
#include "interleaved.h"

#include <cstddef>

#include "workspace.h"

double* hostMatrixToInterleaved(const haArray* array, f_int ld, f_int cols) {
  // Relies on zero-filled storage: padding rows, extra columns and a real array's imaginary parts
  // are never written below.
  double* result = allocDoubles(2 * static_cast<std::size_t>(ld) * static_cast<std::size_t>(cols));
  const std::size_t rows = array->get_dimensions()[0];
  const std::size_t hostCols = haGetN(array);
  const double* re = array->realPart;
  const double* im = array->imagPart;
  for (std::size_t j = 0; j < hostCols; ++j) {
    for (std::size_t i = 0; i < rows; ++i) {
      // With 2 host rows and ld = 3, element (0, 1) is read at index 2 and lands in doubles 6 and
      // 7.
      const std::size_t k = at(i, j, static_cast<std::size_t>(ld));
      result[2 * k] = re[at(i, j, rows)];
      if (im) result[2 * k + 1] = im[at(i, j, rows)];
    }
  }
  return result;
}

haArray* interleavedToHostMatrix(const double* src, f_int ld, unsigned int rows,
                                 unsigned int cols) {
  haArray* result = haCreateDoubleMatrix_730(rows, cols, haComplex);
  double* re = result->realPart;
  double* im = result->imagPart;
  std::size_t out = 0;
  for (std::size_t c = 0; c < cols; ++c)
    for (std::size_t i = 0; i < rows; ++i, ++out) {
      const std::size_t k = 2 * at(i, c, static_cast<std::size_t>(ld));
      re[out] = src[k];
      im[out] = src[k + 1];
    }
  return result;
}

void conjugateCopy(f_int count, const double* src, f_int srcStride, double* dst, f_int dstStride) {
  for (f_int k = 0; k < count; ++k) {
    // Widened before multiplying, so large offsets don't overflow 32 bits and negative strides
    // stay signed: k = 2, stride -3 gives -12.
    const std::ptrdiff_t s = 2 * static_cast<std::ptrdiff_t>(k) * srcStride;
    const std::ptrdiff_t d = 2 * static_cast<std::ptrdiff_t>(k) * dstStride;
    dst[d] = src[s];
    dst[d + 1] = -src[s + 1];
  }
}
