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

namespace {

double maxModulus(f_int rows, f_int cols, const double* x) {
  return lapack::zlange('M', rows, cols, x, rows, nullptr);
}

}  // namespace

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

  // A system far from the unit scale is first divided by a power of two (balancing.h);
  // its zeros are multiplied back at the end.
  const std::size_t nnDoubles = 2 * static_cast<std::size_t>(n) * n,
                    nmDoubles = 2 * static_cast<std::size_t>(n) * m,
                    pnDoubles = 2 * static_cast<std::size_t>(p) * n,
                    pmDoubles = 2 * static_cast<std::size_t>(p) * m;
  const int exponent = prescaleCopies(w.aCopy, nnDoubles, w.bCopy, nmDoubles, w.cCopy, pnDoubles,
                                      w.dCopy, pmDoubles);

  // B, C and D balanced against A; then, where the state coordinates are badly scaled,
  // (A, B, C) balanced by powers of two (balancing.h) and B, C, D once more against the
  // new A.
  auto balanceBlocks = [&] {
    const double aBound = maxModulus(n, n, w.aCopy) + 1.0;
    balanceCopies(aBound, maxModulus(n, m, w.bCopy), maxModulus(p, n, w.cCopy),
                  maxModulus(p, m, w.dCopy), w.bCopy, nmDoubles, w.cCopy, pnDoubles, w.dCopy,
                  pmDoubles);
    return aBound;
  };
  double aBound = balanceBlocks();
  if (balanceComplexStateCoordinates(n, m, p, w.aCopy, w.bCopy, w.cCopy)) aBound = balanceBlocks();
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
