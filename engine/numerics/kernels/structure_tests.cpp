#include "structure_tests.h"

#include <algorithm>
#include <cstddef>

#include "host_arrays.h"
#include "workspace.h"

namespace {

using std::size_t;

size_t orderOf(const haArray* x) { return x->get_dimensions()[0]; }

// Columns of the square of order r that the storage holds.
size_t storedColumns(const haArray* x) { return std::min(orderOf(x), haGetN(x)); }

bool zeroBelow(const double* part, size_t r, size_t cols, size_t s) {
  for (size_t c = 0; c + s < r && c < cols; ++c)
    for (size_t i = c + s; i < r; ++i)
      if (part[at(i, c, r)] != 0.0) return false;
  return true;
}

bool zeroAbove(const double* part, size_t r, size_t cols, size_t s) {
  for (size_t c = s; c < cols; ++c)
    for (size_t i = 0; i + s <= c; ++i)
      if (part[at(i, c, r)] != 0.0) return false;
  return true;
}

// Element (i, c) of an interleaved n x n matrix is zero (both parts).
bool zeroAt(const double* x, f_int n, f_int i, f_int c) {
  const size_t k = 2 * at(i, c, n);
  return x[k] == 0.0 && x[k + 1] == 0.0;
}

// Every first-subdiagonal entry X(j, j-1), 1 <= j < r, that the storage holds is zero,
// in the real part and, with bothParts, the imaginary part.
bool zeroSubdiagonal(const haArray* x, size_t r, bool bothParts) {
  const size_t rows = orderOf(x);
  const size_t limit = std::min({r, rows, haGetN(x) + 1});
  for (size_t j = 1; j < limit; ++j) {
    if (x->realPart[at(j, j - 1, rows)] != 0.0) return false;
    if (bothParts && x->imagPart[at(j, j - 1, rows)] != 0.0) return false;
  }
  return true;
}

}  // namespace

bool isZeroBelowDiagonal(const haArray* array, unsigned int offset) {
  const size_t r = orderOf(array), cols = storedColumns(array);
  const size_t s = static_cast<size_t>(offset) + 1;
  if (!zeroBelow(array->realPart, r, cols, s)) return false;
  return !array->imagPart || zeroBelow(array->imagPart, r, cols, s);
}

bool isZeroAboveDiagonal(const haArray* array, unsigned int offset) {
  const size_t r = orderOf(array), cols = storedColumns(array);
  const size_t s = static_cast<size_t>(offset) + 1;
  if (!zeroAbove(array->realPart, r, cols, s)) return false;
  return !array->imagPart || zeroAbove(array->imagPart, r, cols, s);
}

bool isUpperTriangular(const haArray* array) { return isZeroBelowDiagonal(array, 0); }
bool isLowerTriangular(const haArray* array) { return isZeroAboveDiagonal(array, 0); }
bool isUpperHessenberg(const haArray* array) { return isZeroBelowDiagonal(array, 1); }

bool isSchurForm(const haArray* a, const haArray* e) {
  const size_t r = orderOf(a);
  if (e && !(isUpperHessenberg(e) && zeroSubdiagonal(e, r, isComplexArray(e)))) return false;
  if (!isUpperHessenberg(a)) return false;
  if (isComplexArray(a)) return zeroSubdiagonal(a, r, true);
  // Real Schur shape: no two consecutive nonzero subdiagonal entries.
  const size_t cols = haGetN(a);
  for (size_t j = 1; j + 1 < r && j < cols; ++j)
    if (a->realPart[at(j, j - 1, r)] != 0.0 && a->realPart[at(j + 1, j, r)] != 0.0) return false;
  return true;
}

bool isZeroBlock(f_int rows, f_int cols, const double* data, f_int ld) {
  for (f_int c = 0; c < cols; ++c)
    for (f_int i = 0; i < rows; ++i)
      if (data[at(i, c, ld)] != 0.0) return false;
  return true;
}

bool isUpperHessenbergInterleaved(f_int n, const double* data) {
  for (f_int c = 0; c + 2 < n; ++c)
    for (f_int i = c + 2; i < n; ++i)
      if (!zeroAt(data, n, i, c)) return false;
  return true;
}

bool isPivotedBidiagonalForm(f_int n, const double* a, const double* v, f_int* pivot) {
  f_int k = 0;
  if (n > 1) {
    k = n - 1;
    for (f_int j = 0; j + 1 < n; ++j)
      if (!zeroAt(a, n, j + 1, j)) {
        k = j;
        break;
      }
  }
  *pivot = k;
  // An empty matrix has the pattern; v holds no element to examine.
  if (n <= 0) return true;
  if (k == 1) return false;
  // Left of the pivot: upper bidiagonal with nonzero diagonal and superdiagonal.
  for (f_int i = 0; i < k; ++i)
    if (zeroAt(a, n, i, i)) return false;
  for (f_int i = 1; i <= k; ++i)
    if (zeroAt(a, n, i - 1, i)) return false;
  // Right of the pivot: lower bidiagonal with nonzero diagonal and subdiagonal.
  for (f_int j = k + 1; j < n; ++j)
    if (zeroAt(a, n, j, j)) return false;
  for (f_int j = k + 1; j + 1 < n; ++j)
    if (zeroAt(a, n, j + 1, j)) return false;
  // Zeros above the superdiagonal up to the pivot column.
  for (f_int c = 2; c <= k; ++c)
    for (f_int i = 0; i + 2 <= c; ++i)
      if (!zeroAt(a, n, i, c)) return false;
  // Zeros above the diagonal right of the pivot, except in the pivot row.
  for (f_int c = k + 1; c < n; ++c)
    for (f_int i = 0; i < c; ++i)
      if (i != k && !zeroAt(a, n, i, c)) return false;
  // v is nonzero exactly at the pivot.
  for (f_int i = 0; i < n; ++i) {
    const bool zero = v[2 * i] == 0.0 && v[2 * i + 1] == 0.0;
    if (zero == (i == k)) return false;
  }
  return true;
}
