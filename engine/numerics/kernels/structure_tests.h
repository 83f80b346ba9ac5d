// Zero-pattern tests of matrices (triangular, Hessenberg, Schur shapes, zero blocks, a
// pivoted bidiagonal pattern). Not called by the zeros entry.
//
// An element is zero when it compares equal to 0.0: -0.0 is zero, a NaN is not. A
// complex element is zero when both parts are. Indices are 0-based, X(i, c) is row i,
// column c.
#pragma once

#include "fortran.h"
#include "host_api.h"

// Tests on host arrays. The array is taken as the square of order r, its row count;
// the caller passes square arrays. (Only entries the array's storage holds are read:
// of an array with fewer columns than rows the missing columns are not examined.)
// Imaginary parts are examined whenever imaginary storage is present.

// True iff every X(i, c) with i - c >= offset + 1 is zero.
bool isZeroBelowDiagonal(const haArray* array, unsigned int offset);
// True iff every X(i, c) with c - i >= offset + 1 is zero.
bool isZeroAboveDiagonal(const haArray* array, unsigned int offset);
bool isUpperTriangular(const haArray* array);  // isZeroBelowDiagonal(array, 0)
bool isLowerTriangular(const haArray* array);  // isZeroAboveDiagonal(array, 0)
bool isUpperHessenberg(const haArray* array);  // isZeroBelowDiagonal(array, 1)

// True iff e (when not null) is upper triangular and a has the shape of a Schur form:
// upper triangular when a is complex (complex flag and imaginary storage), upper
// quasi-triangular with non-overlapping 2 x 2 diagonal blocks (no two consecutive
// nonzero subdiagonal entries) when a is real. E is examined before A, up to the
// order of A.
bool isSchurForm(const haArray* a, const haArray* e);

// Tests on the module's work arrays.

// True iff the rows x cols block of the real array data (leading dimension ld) is all
// zero; rows <= 0 or cols <= 0 gives true.
bool isZeroBlock(f_int rows, f_int cols, const double* data, f_int ld);

// True iff every element (i, c) with i >= c + 2 of the n x n interleaved complex matrix
// data (leading dimension n) is zero; n <= 2 gives true.
bool isUpperHessenbergInterleaved(f_int n, const double* data);

// Pivoted bidiagonal pattern of the n x n interleaved complex matrix a (leading
// dimension n) and the n-element interleaved vector v. The pivot k is the first column
// j <= n-2 with A(j+1, j) nonzero, n-1 when the first subdiagonal is zero, 0 for
// n <= 1; it is stored through pivot before anything else is decided. True iff k != 1;
// A(i, i) and A(i, i+1) are nonzero for i < k; A(j, j) is nonzero for j > k and
// A(j+1, j) for k < j < n-1; everything above the superdiagonal up to column k, and
// above the diagonal right of column k outside row k, is zero; and v is nonzero
// exactly at k. Row k right of the diagonal, A(k, k) and everything below the first
// subdiagonal are not examined. For n <= 0 the pattern is empty: the result is true
// and v is not read.
bool isPivotedBidiagonalForm(f_int n, const double* a, const double* v, f_int* pivot);
