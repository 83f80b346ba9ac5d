#include "stein.h"

#include <algorithm>
#include <complex>
#include <cstddef>

#include "interleaved.h"
#include "kernel_scalars.h"
#include "library_calls.h"
#include "lyapunov.h"
#include "workspace.h"

using kernel_scalars::cplx;
using kernel_scalars::element;
using kernel_scalars::load;
using kernel_scalars::ref;

namespace {

// coefficients := sigma I + s * T, T the leading upper triangle (order r) of the
// triangular matrix t with leading dimension ldt; coefficients has leading dimension r.
void shiftedTriangle(f_int r, cplx sigma, cplx s, const double* t, f_int ldt,
                     double* coefficients) {
  const f_int one = 1;
  setScaledIdentity(r, ref(sigma), coefficients);
  for (f_int c = 0; c < r; ++c) {
    const f_int length = c + 1;
    blas::zaxpy(length, ref(s), element(t, 0, c, ldt), one, element(coefficients, 0, c, r), one);
  }
}

// The corner steps, from the bottom-right entry inwards, until one row or one column is
// left. Returns 0, or the status of the first failure.
f_int eliminate(f_int m, f_int n, cplx sigma, const double* a, const double* b, double* x,
                double* v, double* mat) {
  const f_int one = 1;
  const f_int p = std::min(m, n);
  f_int info = 0;
  for (f_int j = 1; j < p; ++j) {
    const f_int kr = m - j;
    const f_int kc = n - j;
    const cplx aj = load(element(a, kr, kr, m));
    const cplx bj = load(element(b, kc, kc, n));
    const double* aColumn = element(a, 0, kr, m);
    const double* bColumn = element(b, 0, kc, n);
    double* xColumn = element(x, 0, kc, m);

    // The corner entry.
    cplx d = aj * std::conj(bj) + sigma;
    if (d.real() == 0.0 && d.imag() == 0.0) return 1;
    double* corner = element(x, kr, kc, m);
    blas::ztrsv('U', 'N', 'N', one, ref(d), one, corner, one);
    const cplx xc = load(corner);
    cplx minusX = -xc;
    blas::zgerc(kr, kc, ref(minusX), aColumn, one, bColumn, one, x, m);

    // The column above it: (sigma I + conj(b) A11) y = c - x conj(b) A(0:kr-1, kr).
    shiftedTriangle(kr, sigma, std::conj(bj), a, m, mat);
    cplx t = -xc * std::conj(bj);
    blas::zaxpy(kr, ref(t), aColumn, one, xColumn, one);
    info = lapack::ztrtrs('U', 'N', 'N', kr, one, mat, kr, xColumn, kr);
    if (info != 0) return info;
    blas::zcopy(kr, xColumn, one, mat, one);
    blas::ztrmv('U', 'N', 'N', kr, a, m, mat, one);
    cplx minusOne(-1.0, 0.0);
    blas::zgerc(kr, kc, ref(minusOne), mat, one, bColumn, one, x, m);

    // The row left of it, conjugated: (sigma I + conj(a) B11) z = conj(row) - conj(a x) B(0:kc-1,
    // kc).
    shiftedTriangle(kc, sigma, std::conj(aj), b, n, mat);
    double* xRow = element(x, kr, 0, m);
    conjugateCopy(kc, xRow, m, v, 1);
    cplx s = -std::conj(aj * xc);
    blas::zaxpy(kc, ref(s), bColumn, one, v, one);
    info = lapack::ztrtrs('U', 'N', 'N', kc, one, mat, kc, v, kc);
    if (info != 0) return info;
    blas::zcopy(kc, v, one, mat, one);
    blas::ztrmv('U', 'N', 'N', kc, b, n, mat, one);
    blas::zgerc(kr, kc, ref(minusOne), aColumn, one, mat, one, x, m);
    conjugateCopy(kc, v, 1, xRow, m);
  }
  return info;
}

// The last block: one row of n-m+1 entries (m < n) or one column of m-n+1 entries.
f_int solveLastBlock(f_int m, f_int n, cplx sigma, const double* a, const double* b, double* x,
                     double* v, double* mat) {
  const f_int one = 1;
  f_int info = 0;
  if (m < n) {
    const f_int r = n - m + 1;
    shiftedTriangle(r, sigma, std::conj(load(a)), b, n, mat);
    conjugateCopy(r, x, m, v, 1);
    info = lapack::ztrtrs('U', 'N', 'N', r, one, mat, r, v, r);
    conjugateCopy(r, v, 1, x, m);
  } else {
    const f_int r = m - n + 1;
    shiftedTriangle(r, sigma, std::conj(load(b)), a, m, mat);
    info = lapack::ztrtrs('U', 'N', 'N', r, one, mat, r, x, r);
  }
  return info;
}

}  // namespace

void solveTriangularStein(f_int m, f_int n, f_int sigma, const double* a, const double* b,
                          double* x, f_int* info) {
  const f_int p = std::min(m, n);
  *info = 0;
  if (p == 0) return;
  const cplx shift(static_cast<double>(sigma), 0.0);
  const std::size_t q = static_cast<std::size_t>(std::max(m, n));
  double* v = allocDoubles(2 * (static_cast<std::size_t>(m) + static_cast<std::size_t>(n) + 1));
  double* mat = allocDoubles(2 * q * q);
  *info = eliminate(m, n, shift, a, b, x, v, mat);
  if (*info == 0) *info = solveLastBlock(m, n, shift, a, b, x, v, mat);
  haFree(v);
  haFree(mat);
}
