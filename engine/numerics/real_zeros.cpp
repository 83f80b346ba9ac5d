// The real path: work copies, balancing, the standard (ab08nd) or descriptor (ag08bd)
// reduction to a regular pencil, and the zeros from its generalized eigenvalues.
#include "real_zeros.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "balancing.h"
#include "errors.h"
#include "least_workspace.h"
#include "library_calls.h"
#include "workspace.h"
#include "zeros.h"

namespace {

void copyInto(double* to, const double* from, std::size_t count) {
  if (count) std::memcpy(to, from, count * sizeof(double));
}

double* copyOf(const double* x, std::size_t count) {
  double* copy = allocDoubles(count);
  copyInto(copy, x, count);
  return copy;
}

double* copyOf(const haArray* x, std::size_t count) { return copyOf(x->realPart, count); }

double maxAbs(f_int rows, f_int cols, const double* x) {
  return lapack::dlange('M', rows, cols, x, rows, nullptr);
}

void scale(std::size_t count, double factor, double* x) {
  const f_int len = static_cast<f_int>(count), one = 1;
  blas::dscal(len, factor, x, one);
}

// ab08nd on the system (a, b, c, d) of n states, m inputs and p outputs (leading
// dimensions n, n, p, p), the regular pencil into (af, bf) of order u; returns NU and
// sets *rank.
f_int reduceWithAb08nd(f_int n, f_int m, f_int p, const double* a, const double* b, const double* c,
                       const double* d, double* af, double* bf, f_int u, double tol,
                       f_int* integerWork, f_int* rank) {
  f_int* infz = allocInts(n);
  f_int* kronr = allocInts(static_cast<std::size_t>(n) + m + 1);
  f_int* kronl = allocInts(static_cast<std::size_t>(n) + p + 1);
  const f_int lda = std::max(1, n), ldc = std::max(1, p), ldf = std::max(1, u);
  f_int nu = 0, dinfz = 0, nkror = 0, nkrol = 0, info = 0;
  auto reduce = [&](f_int* infzArg, f_int* kronrArg, f_int* kronlArg, f_int* iwork, double* work,
                    f_int lwork) {
    info = slicot::ab08nd('N', n, m, p, a, lda, b, lda, c, ldc, d, ldc, &nu, rank, &dinfz, &nkror,
                          &nkrol, infzArg, kronrArg, kronlArg, af, ldf, bf, ldf, tol, iwork, work,
                          lwork);
  };
  withOptimalWorkspace(
      1, ab08ndLeastWork(n, m, p),
      [&](double* work, f_int len) { reduce(nullptr, nullptr, nullptr, nullptr, work, len); },
      [&](double* work, f_int len) { reduce(infz, kronr, kronl, integerWork, work, len); });
  haFree(infz);
  haFree(kronr);
  haFree(kronl);
  if (info != 0) raiseModuleError(ModuleError::reductionFailed);
  return nu;
}

// x^T (cols x rows) of the rows x cols matrix x, as a new work array.
double* transposed(f_int rows, f_int cols, const double* x) {
  double* y = allocDoubles(static_cast<std::size_t>(rows) * cols);
  for (f_int j = 0; j < cols; ++j)
    for (f_int i = 0; i < rows; ++i) y[at(j, i, cols)] = x[at(i, j, rows)];
  return y;
}

// Standard reduction with ab08nd of the system (a, w.bCopy, w.cCopy, w.dCopy); returns NU
// and sets *rankCount. The normal rank comes
// from the reduction's first rank decisions, which can fall short on data where nothing
// is ill-conditioned (a 5-state model with three inputs and outputs: rank 2 for its dual
// system at every tolerance, 3 for the system itself). A transfer matrix and its
// transpose have the same rank and the same zeros, so when the rank found is below
// min(m, p) the dual system (A^T, C^T, B^T, D^T) is reduced too, and a higher rank it
// finds is taken with its zeros. A system of full normal rank is reduced once.
f_int reduceStandard(const StateSpaceInput& in, const double* a, const PathArrays& w, f_int u,
                     f_int* integerWork, f_int* rankCount) {
  const f_int n = in.n, m = in.m, p = in.p;
  f_int rank = 0;
  f_int nu = reduceWithAb08nd(n, m, p, a, w.bCopy, w.cCopy, w.dCopy, w.pencilMatrixA,
                              w.pencilMatrixB, u, in.tol, integerWork, &rank);
  if (rank < std::min(m, p)) {
    double* at = transposed(n, n, a);
    double* bt = transposed(p, n, w.cCopy);
    double* ct = transposed(n, m, w.bCopy);
    double* dt = transposed(p, m, w.dCopy);
    const std::size_t uu = static_cast<std::size_t>(u) * u;
    double* af = allocDoubles(uu);
    double* bf = allocDoubles(uu);
    f_int dualRank = 0;
    const f_int dualNu =
        reduceWithAb08nd(n, p, m, at, bt, ct, dt, af, bf, u, in.tol, integerWork, &dualRank);
    if (dualRank > rank) {
      rank = dualRank;
      nu = dualNu;
      std::memcpy(w.pencilMatrixA, af, uu * sizeof(double));
      std::memcpy(w.pencilMatrixB, bf, uu * sizeof(double));
    }
    for (double* x : {at, bt, ct, dt, af, bf}) haFree(x);
  }
  *rankCount = rank;
  return nu;
}

// Descriptor reduction with ag08bd on copies of A and the scaled E; returns NFZ and
// sets *rankCount.
f_int reduceDescriptor(const StateSpaceInput& in, const PathArrays& w, f_int* integerWork,
                       f_int* rankCount) {
  const f_int n = in.n, m = in.m, p = in.p;
  f_int* infz = allocInts(static_cast<std::size_t>(n) + 1);
  f_int* kronr = allocInts(static_cast<std::size_t>(n) + m + 1);
  f_int* infe = allocInts(static_cast<std::size_t>(n) + m + p + 1);
  f_int* kronl = allocInts(static_cast<std::size_t>(n) + p + 1);
  const f_int ldc = std::max(1, p);
  const double tol = descriptorTolerance(in.tol);
  f_int nfz = 0, nrank = 0, niz = 0, dinfz = 0, nkror = 0, ninfe = 0, nkrol = 0, info = 0;
  auto reduce = [&](double* a, double* e, f_int* infzArg, f_int* kronrArg, f_int* infeArg,
                    f_int* kronlArg, f_int* iwork, double* work, f_int lwork) {
    info = slicot::ag08bd('N', n, n, m, p, a, n, e, n, w.bCopy, n, w.cCopy, ldc, w.dCopy, ldc, &nfz,
                          &nrank, &niz, &dinfz, &nkror, &ninfe, &nkrol, infzArg, kronrArg, infeArg,
                          kronlArg, tol, iwork, work, lwork);
  };
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  std::memcpy(w.pencilMatrixA, w.aCopy, nn * sizeof(double));
  std::memcpy(w.pencilMatrixB, w.eCopy, nn * sizeof(double));
  withOptimalWorkspace(
      1, ag08bdLeastWork(n, m, p),
      [&](double* work, f_int len) {
        reduce(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work, len);
      },
      [&](double* work, f_int len) {
        reduce(w.pencilMatrixA, w.pencilMatrixB, infz, kronr, infe, kronl, integerWork, work, len);
      });
  // NRANK counts the n of the state pencil too. Below n the reduction judged A - sE
  // itself singular at this tolerance; the transfer matrix then adds no rank of its
  // own and the count is 0, never negative.
  *rankCount = std::max(nrank - n, 0);
  haFree(infz);
  haFree(kronr);
  haFree(infe);
  haFree(kronl);
  if (info != 0) raiseModuleError(ModuleError::reductionFailed);
  return nfz;
}

// Zeros of the nu x nu pencil (af, bf), leading dimension ld, into a new complex
// column; eScale (descriptor requests, else 0) is multiplied back into every zero.
haArray* pencilZeros(f_int nu, double* af, double* bf, f_int ld, double eScale) {
  haArray* zeros = haCreateDoubleMatrix_730(nu > 0 ? nu : 0, 1, haComplex);
  if (nu <= 0) return zeros;
  double* alphar = allocDoubles(nu);
  double* alphai = allocDoubles(nu);
  double* beta = allocDoubles(nu);
  const f_int one = 1;
  f_int info = 0;
  auto eigenvalues = [&](double* work, f_int lwork) {
    info = lapack::dgegv('N', 'N', nu, af, ld, bf, ld, alphar, alphai, beta, nullptr, one, nullptr,
                         one, work, lwork);
  };
  callWithOptimalWorkspace(1, 8 * nu, eigenvalues);
  // dgegv reported that its QZ iteration did not converge (or any other failure): the
  // eigenvalue arrays then hold no usable result.
  if (info != 0) raiseModuleError(ModuleError::eigenvaluesFailed);
  formRealPencilZeros(nu, alphar, alphai, beta, zeros->realPart, zeros->imagPart);
  if (eScale != 0.0) {
    scale(nu, eScale, zeros->realPart);
    scale(nu, eScale, zeros->imagPart);
  }
  haFree(alphar);
  haFree(alphai);
  haFree(beta);
  return zeros;
}

}  // namespace

void formRealPencilZeros(f_int nu, const double* alphar, const double* alphai, const double* beta,
                         double* zerosRe, double* zerosIm) {
  f_int k = 0;
  while (k < nu) {
    if (alphai[k] == 0.0) {
      zerosRe[k] = alphar[k] / beta[k];
      k += 1;
    } else if (k + 1 < nu) {
      const double re = alphar[k] / beta[k];
      const double im = std::fabs(alphai[k] / beta[k]);
      zerosRe[k] = re;
      zerosIm[k] = im;
      zerosRe[k + 1] = re;
      zerosIm[k + 1] = -im;
      k += 2;
    } else {
      zerosRe[k] = alphar[k] / beta[k];
      zerosIm[k] = alphai[k] / beta[k];
      k += 1;
    }
  }
}

double descriptorTolerance(double tol) { return tol < 1.0 ? tol : std::nextafter(1.0, 0.0); }

void computeRealZeros(const StateSpaceInput& in, f_int* integerWork, haArray** zerosOut,
                      f_int* rankCount) {
  const f_int n = in.n, m = in.m, p = in.p;
  const std::size_t nn = static_cast<std::size_t>(n) * n, nm = static_cast<std::size_t>(n) * m,
                    pn = static_cast<std::size_t>(p) * n, pm = static_cast<std::size_t>(p) * m;
  PathArrays w;
  w.bCopy = copyOf(in.B, nm);
  w.cCopy = copyOf(in.C, pn);
  w.dCopy = copyOf(in.D, pm);
  if (in.descriptor) w.eCopy = copyOf(in.E, nn);

  const f_int u = in.descriptor ? n : n + std::max(m, p);
  w.pencilMatrixA = allocDoubles(static_cast<std::size_t>(u) * u);
  w.pencilMatrixB = allocDoubles(static_cast<std::size_t>(u) * u);
  // A standard system's A is prepared in the pencil's first matrix (u >= n), which
  // ab08nd only writes (an output and work array), after the preparation: in the common
  // case, where the preparation leaves A as it is, the reduction reads the request's own
  // A, and a large A costs no copy in fresh pages beside the pencil's. A descriptor
  // system's A has a copy of its own.
  double* aPrepared = in.descriptor ? (w.aCopy = copyOf(in.A, nn)) : w.pencilMatrixA;
  if (!in.descriptor) copyInto(aPrepared, in.A->realPart, nn);

  // Prescaled, B, C and D balanced against A, badly scaled state coordinates balanced
  // (balancing.h); the zeros of a prescaled system are multiplied back at the end.
  double* balanceWork = allocDoubles(balanceWorkDoubles(n, m, p, false, in.descriptor, true));
  const CoordinateChange change = balanceSystemCopies(
      slicot::balanceRoutines(),
      {n, m, p, false, aPrepared, w.bCopy, w.cCopy, w.dCopy, in.descriptor ? w.eCopy : nullptr,
       in.A->realPart},
      balanceWork, nullptr, nullptr);
  haFree(balanceWork);
  const int exponent = change.exponent;
  const double a = change.aBound;

  f_int nu = 0;
  double eScale = 0.0;
  if (!in.descriptor) {
    // Neither prescaled nor balanced, A is the request's to the last bit (the balancing
    // made it again from there); otherwise it moves out of the pencil's way.
    const double* aReduced = in.A->realPart;
    if (exponent != 0 || change.statesBalanced) aReduced = w.aCopy = copyOf(aPrepared, nn);
    nu = reduceStandard(in, aReduced, w, u, integerWork, rankCount);
  } else {
    const double normE = maxAbs(n, n, w.eCopy);
    if (normE > 0.0) {
      eScale = computeDescriptorScale(a, normE);
      scale(nn, eScale, w.eCopy);
    }
    nu = reduceDescriptor(in, w, integerWork, rankCount);
  }
  *zerosOut = pencilZeros(nu, w.pencilMatrixA, w.pencilMatrixB, std::max(1, u), eScale);
  if (exponent != 0 && nu > 0) {
    scaleByPowerOfTwo((*zerosOut)->realPart, nu, exponent);
    scaleByPowerOfTwo((*zerosOut)->imagPart, nu, exponent);
  }
  releasePathArrays(w);
}
