// The complex path (standard systems): interleaved copies of A, B, C, D, balancing,
// the compound matrix [B A; D C], its two-pass reduction and the zeros of the
// regular pencil it leaves.
#include <algorithm>
#include <cstddef>

#include "balancing.h"
#include "complex_zeros.h"
#include "interleaved.h"
#include "library_calls.h"
#include "workspace.h"
#include "zeros.h"

std::size_t complexMatrixElements(f_int n, f_int m, f_int p) {
  const std::size_t rows = static_cast<std::size_t>(n) + p, cols = static_cast<std::size_t>(m) + n;
  return rows * cols + n + std::max(m, p);
}

void assembleCompoundMatrix(f_int n, f_int m, f_int p, const double* a, const double* b,
                            const double* c, const double* d, double* compound) {
  const f_int ld = n + p, one = 1;
  for (f_int j = 0; j < m; ++j) {
    blas::zcopy(n, b + 2 * at(0, j, n), one, compound + 2 * at(0, j, ld), one);
    blas::zcopy(p, d + 2 * at(0, j, p), one, compound + 2 * at(n, j, ld), one);
  }
  for (f_int j = 0; j < n; ++j) {
    blas::zcopy(n, a + 2 * at(0, j, n), one, compound + 2 * at(0, m + j, ld), one);
    blas::zcopy(p, c + 2 * at(0, j, p), one, compound + 2 * at(n, m + j, ld), one);
  }
}

void computeComplexZeros(const StateSpaceInput& in, f_int* integerWork, haArray** zerosOut,
                         f_int* rankCount) {
  const f_int n = in.n, m = in.m, p = in.p;
  PathArrays w;
  w.aCopy = hostMatrixToInterleaved(in.A, n, n);
  w.bCopy = hostMatrixToInterleaved(in.B, n, m);
  w.cCopy = hostMatrixToInterleaved(in.C, p, n);
  w.dCopy = hostMatrixToInterleaved(in.D, p, m);

  // The compound matrix and both pencil matrices: the largest matrix each ever holds
  // and one column of slack for the BLAS.
  const std::size_t compoundDoubles = 2 * complexMatrixElements(n, m, p);
  w.pencilMatrixA = allocDoubles(compoundDoubles);
  w.pencilMatrixB = allocDoubles(compoundDoubles);
  double* compoundMatrix = allocDoubles(compoundDoubles);
  double* scratch = allocDoubles(2 * (4 * static_cast<std::size_t>(n) + m + p) + 1);
  f_int* infz = allocInts(n);
  f_int* kronl = allocInts(static_cast<std::size_t>(n) + 1);

  // Prescaled, B, C and D balanced against A, badly scaled state coordinates balanced
  // (balancing.h); the zeros of a prescaled system are multiplied back at the end.
  double* balanceWork = allocDoubles(balanceWorkDoubles(n, m, p, true, false));
  const CoordinateChange change = balanceSystemCopies(
      slicot::balanceRoutines(), {n, m, p, true, w.aCopy, w.bCopy, w.cCopy, w.dCopy, nullptr},
      balanceWork, nullptr, nullptr);
  haFree(balanceWork);
  const int exponent = change.exponent;
  const double aBound = change.aBound;
  assembleCompoundMatrix(n, m, p, w.aCopy, w.bCopy, w.cCopy, w.dCopy, compoundMatrix);

  f_int mu = 0, ld = 0;
  const f_int nu = reduceCompoundMatrix(n, m, p, aBound, in.tol, compoundMatrix, w.pencilMatrixA,
                                        &ld, infz, kronl, integerWork, scratch, &mu);
  *rankCount = mu;
  *zerosOut = complexPencilZeros(nu, mu, ld, w.pencilMatrixA, w.pencilMatrixB, scratch);
  if (exponent != 0 && nu > 0) {
    scaleByPowerOfTwo((*zerosOut)->realPart, nu, exponent);
    scaleByPowerOfTwo((*zerosOut)->imagPart, nu, exponent);
  }

  haFree(compoundMatrix);
  haFree(scratch);
  haFree(infz);
  haFree(kronl);
  releasePathArrays(w);
}
