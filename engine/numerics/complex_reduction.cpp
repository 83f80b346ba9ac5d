// The complex reduction: ab8nxz on the compound matrix [B A; D C], then once more on
// the pertransposed result, leaving a system with the same finite zeros whose
// feedthrough is square and invertible.
#include <algorithm>
#include <cmath>

#include "complex_zeros.h"
#include "errors.h"
#include "least_workspace.h"
#include "library_calls.h"
#include "workspace.h"

void pertransposeMatrix(f_int rows, f_int cols, const double* x, f_int ldx, double* y, f_int ldy) {
  // Row i of x, read with the row stride ldx, is stored backwards (increment -1) as
  // column rows-1-i of y.
  const f_int backwards = -1;
  for (f_int i = 0; i < rows; ++i)
    blas::zcopy(cols, x + 2 * at(i, 0, ldx), ldx, y + 2 * at(0, rows - 1 - i, ldy), backwards);
}

double complexRankTolerance(f_int n, f_int m, f_int p, double tol) {
  // ab8nxz takes every rank decision against tol as given: with tol = 0 rounding
  // noise counts as rank and the reduction finds spurious zeros or loses real ones.
  const double eps = lapack::dlamch('P');
  const double floor = std::sqrt((static_cast<double>(n) + p) * (static_cast<double>(n) + m)) * eps;
  return tol < floor ? floor : tol;
}

f_int reduceCompoundMatrix(f_int n, f_int m, f_int p, double aBound, double tol, double* compound,
                           double* pencilA, f_int* ld, f_int* infz, f_int* kronl,
                           f_int* integerWork, double* scratch, f_int* mu) {
  const double rankTol = complexRankTolerance(n, m, p, tol);
  f_int ninfz = 0, nu = 0, nkrol = 0, info = 0;

  // One workspace for both passes: the first reduces n states with m inputs and p
  // outputs, the second at most n states with at most min(m, p) inputs and m outputs,
  // so a query with max(m, p) inputs and outputs covers both.
  const f_int q = std::max(m, p);
  auto query = [&](double* work, f_int len) {
    f_int ro = q, sigma = 0;
    const f_int ldQuery = std::max(1, n + q);
    info = slicot::ab8nxz(n, q, q, &ro, &sigma, aBound, nullptr, ldQuery, &ninfz, nullptr, nullptr,
                          mu, &nu, &nkrol, rankTol, nullptr, nullptr, work, len);
  };
  withOptimalWorkspace(
      2, ab8nxzLeastWork(n, q, q), query, [&](double* reductionWork, f_int lzwork) {
        f_int ro = p, sigma = 0;
        const f_int ldCompound = std::max(1, n + p);
        info =
            slicot::ab8nxz(n, m, p, &ro, &sigma, aBound, compound, ldCompound, &ninfz, infz, kronl,
                           mu, &nu, &nkrol, rankTol, integerWork, scratch, reductionWork, lzwork);
        if (info != 0) raiseModuleError(ModuleError::reductionFailed);

        // [B' A'; D' C'] (NU+MU rows, m+NU columns) becomes [C'p A'p; D'p B'p], the compound
        // matrix of the dual system with NU states, MU inputs and m outputs.
        *ld = m + nu;
        pertransposeMatrix(*mu + nu, m + nu, compound, ldCompound, pencilA, *ld);

        // The dual system still has a rank-deficient feedthrough unless MU = m; its
        // reduction removes the remaining infinite structure. Its rank is MU again.
        if (nu > 0 && *mu < m) {
          f_int states = nu, inputs = *mu, outputs = m, discardedRank = 0;
          ro = m - *mu;
          sigma = *mu;
          info = slicot::ab8nxz(states, inputs, outputs, &ro, &sigma, aBound, pencilA, *ld, &ninfz,
                                infz, kronl, &discardedRank, &nu, &nkrol, rankTol, integerWork,
                                scratch, reductionWork, lzwork);
          if (info != 0) raiseModuleError(ModuleError::reductionFailed);
        }
      });
  return nu;
}
