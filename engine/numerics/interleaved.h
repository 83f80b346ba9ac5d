// The interleaved complex layout of the module's work arrays: a complex number is two
// doubles, real part first; a complex matrix is column-major with its leading
// dimension counted in complex elements; an array of N elements is 2*N doubles.
#pragma once

#include "fortran.h"
#include "host_api.h"

// A new zero-filled interleaved array of ld*cols complex elements holding the host
// array (real or complex; a real one gives zero imaginary parts) at its (row, column)
// positions. Requires ld >= the host row count and cols >= the host column count.
// Owned by the caller, released with haFree.
double* hostMatrixToInterleaved(const haArray* array, f_int ld, f_int cols);

// A new complex rows x cols host matrix holding the leading rows x cols block of the
// interleaved complex array src (leading dimension ld >= rows, in complex elements).
// Owned by the caller under the host's rules.
haArray* interleavedToHostMatrix(const double* src, f_int ld, unsigned int rows, unsigned int cols);

// dst[k*dstStride] = conj(src[k*srcStride]) for k = 0 ... count-1, in this order, one
// element finished before the next is read, so src == dst with equal strides conjugates
// in place. Strides count complex elements from the given first element; a negative
// stride walks backwards from it. The sign of every imaginary part is flipped, zeros
// included (+0.0 becomes -0.0).
void conjugateCopy(f_int count, const double* src, f_int srcStride, double* dst, f_int dstStride);
