// The complex regular pencil: the reduced compound matrix is compressed from the right
// into a pencil (Af, Bf) of order NU, whose generalized eigenvalues are the zeros.
#include <algorithm>
#include <cmath>

#include "complex_zeros.h"
#include "errors.h"
#include "interleaved.h"
#include "library_calls.h"
#include "workspace.h"

namespace {

// Removes the MU x MU feedthrough block of the reduced compound matrix (in pencilA,
// leading dimension ld) by column reflectors, one row at a time from the bottom, and
// applies the same column transformations to [0 I] in pencilB (leading dimension ldb).
void compressFeedthrough(f_int nu, f_int mu, f_int ld, double* pencilA, double* pencilB, f_int ldb,
                         double* scratch) {
  const f_int order = nu + 1;
  for (f_int i = mu - 1; i >= 0; --i) {
    // Row nu+i: x in columns i ... i+nu-1, then alpha in column nu+i. zlarfg makes the
    // reflector H with H^H (alpha, x)^T = (beta, 0)^T; the row is zeroed from the right
    // by conj(H), whose factor is conj(tau) and whose vector is (1, conj(v)).
    double* x = pencilA + 2 * at(nu + i, i, ld);
    double* alpha = pencilA + 2 * at(nu + i, nu + i, ld);
    double tau[2] = {0.0, 0.0};
    lapack::zlarfg(order, alpha, x, ld, tau);
    tau[1] = -tau[1];
    conjugateCopy(nu, x, ld, x, ld);
    const f_int rowsAbove = nu + i;
    lapack::zlatzm('R', rowsAbove, order, x, ld, tau, pencilA + 2 * at(0, nu + i, ld),
                   pencilA + 2 * at(0, i, ld), ld, scratch);
    lapack::zlatzm('R', nu, order, x, ld, tau, pencilB + 2 * at(0, nu + i, ldb),
                   pencilB + 2 * at(0, i, ldb), ldb, scratch);
  }
}

}  // namespace

void complexQuotient(const double* alpha, const double* beta, double* z) {
  const double ar = alpha[0], ai = alpha[1], br = beta[0], bi = beta[1];
  if (bi == 0.0) {  // real denominator, zero included
    z[0] = (ai != 0.0 && ar == 0.0) ? 0.0 : ar / br;
    z[1] = (ai == 0.0) ? 0.0 : ai / br;
  } else if (br == 0.0) {  // imaginary denominator
    z[0] = (ar != 0.0 && ai == 0.0) ? 0.0 : ai / bi;
    z[1] = (ar == 0.0) ? 0.0 : -(ar / bi);
  } else if (std::fabs(bi) < std::fabs(br)) {
    const double r = bi / br, d = br + bi * r;
    z[0] = (ar + ai * r) / d;
    z[1] = (ai - ar * r) / d;
  } else if (std::fabs(bi) == std::fabs(br)) {
    const double sr = br > 0.0 ? 0.5 : -0.5, si = bi > 0.0 ? 0.5 : -0.5, d = std::fabs(br);
    z[0] = (ar * sr + ai * si) / d;
    z[1] = (ai * sr - ar * si) / d;
  } else {  // |bi| > |br|, or a NaN in beta
    const double r = br / bi, d = bi + br * r;
    z[0] = (ar * r + ai) / d;
    z[1] = (ai * r - ar) / d;
  }
}

haArray* complexPencilZeros(f_int nu, f_int mu, f_int ld, double* pencilA, double* pencilB,
                            double* scratch) {
  // Bf starts as [0 I]: zero in the MU input columns, the identity in the NU state
  // columns.
  const f_int ldb = std::max(1, nu);
  std::fill(pencilB, pencilB + 2 * static_cast<std::size_t>(nu) * (mu + nu), 0.0);
  for (f_int i = 0; i < nu; ++i) pencilB[2 * at(i, mu + i, ldb)] = 1.0;
  compressFeedthrough(nu, mu, ld, pencilA, pencilB, ldb, scratch);

  haArray* zeros = haCreateDoubleMatrix_730(nu, 1, haComplex);
  if (nu == 0) return zeros;

  double* alpha = allocDoubles(2 * static_cast<std::size_t>(nu));
  double* beta = allocDoubles(2 * static_cast<std::size_t>(nu));
  const f_int one = 1;
  f_int info = 0;
  auto eigenvalues = [&](double* work, f_int lwork) {
    info = lapack::zgegv('N', 'N', nu, pencilA, ld, pencilB, ldb, alpha, beta, nullptr, one,
                         nullptr, one, work, lwork, scratch);
  };
  callWithOptimalWorkspace(2, 2 * nu, eigenvalues);
  // A failed QZ iteration leaves no usable eigenvalues: an error, never a result.
  if (info != 0) raiseModuleError(ModuleError::eigenvaluesFailed);

  for (f_int k = 0; k < nu; ++k) {
    double z[2];
    complexQuotient(alpha + 2 * k, beta + 2 * k, z);
    zeros->realPart[k] = z[0];
    zeros->imagPart[k] = z[1];
  }
  haFree(alpha);
  haFree(beta);
  return zeros;
}
