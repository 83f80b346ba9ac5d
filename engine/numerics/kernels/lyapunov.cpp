#include "lyapunov.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

#include "interleaved.h"
#include "kernel_scalars.h"
#include "library_calls.h"
#include "workspace.h"

using kernel_scalars::cplx;
using kernel_scalars::element;
using kernel_scalars::load;
using kernel_scalars::modulus;
using kernel_scalars::ref;

void setScaledIdentity(f_int k, const double* z, double* out) {
  if (k <= 0) return;
  const std::size_t order = static_cast<std::size_t>(k);
  out[0] = z[0];
  out[1] = z[1];
  for (std::size_t d = 1; d < order; ++d) {
    // The k elements between the previous diagonal position and this one.
    double* diagonal = out + 2 * d * (order + 1);
    for (std::size_t e = 1; e <= order; ++e) {
      diagonal[-2 * static_cast<std::ptrdiff_t>(e)] = 0.0;
      diagonal[-2 * static_cast<std::ptrdiff_t>(e) + 1] = 0.0;
    }
    diagonal[0] = z[0];
    diagonal[1] = z[1];
  }
}

void retriangularize(f_int ld, f_int k, double* p) {
  if (ld <= 0 || k <= 0) return;
  const f_int rotations = std::min(k, ld - 1);
  for (f_int i = 0; i < rotations; ++i) {
    const f_int columns = k - i;
    double* pivot = element(p, i, i, ld);
    double* below = element(p, i + 1, i, ld);
    double cs = 0.0;
    cplx sn, r;
    lapack::zlartg(pivot, below, &cs, ref(sn), ref(r));
    lapack::zrot(columns, pivot, ld, below, ld, cs, ref(sn));
    const double d = modulus(pivot);
    if (d > 0.0) {
      cplx phase = std::conj(load(pivot)) / d;
      blas::zscal(columns, ref(phase), pivot, ld);
    }
    pivot[1] = 0.0;
    below[0] = 0.0;
    below[1] = 0.0;
  }
}

void lyapunovFactorDiscrete(f_int n, f_int m, const double* a, double* b, double* u,
                            f_int* status) {
  *status = 0;
  if (m == 0) return;
  const f_int one = 1;
  const std::size_t order = static_cast<std::size_t>(n);
  double* y1 = allocDoubles(2 * order);
  double* y2 = allocDoubles(2 * order);
  double* w = allocDoubles(2 * order);
  double* mat = allocDoubles(2 * order * order);

  // B = Q R: B^H B = R^H R, so R (on and above B's diagonal) is the first factor.
  double* tau = allocDoubles(2 * static_cast<std::size_t>(std::min(m, n)));
  // The query of zgeqrf gets no tau.
  callWithOptimalWorkspace(2, [&](double* work, f_int length) {
    lapack::zgeqrf(m, n, b, m, length < 0 ? nullptr : tau, work, length);
  });
  haFree(tau);

  // Step j fixes row j of U; the current right-hand-side factor is the upper
  // triangular block starting at B(0, j).
  for (f_int j = 0; j < n; ++j) {
    const f_int k = n - 1 - j;
    const cplx aj = load(element(a, j, j, n));
    const cplx rj = load(element(b, 0, j, m));
    const double alpha = modulus(element(a, j, j, n));
    if (alpha >= 1.0) {
      *status = alpha == 1.0 ? 1 : 2;
      break;
    }
    const double beta = modulus(element(b, 0, j, m));
    // 1 - alpha^2 as (1 - alpha)(1 + alpha): 1 - alpha is exact for alpha in [0.5, 1],
    // so the factor keeps full relative accuracy near the unit circle, where forming
    // alpha^2 first would round away the digits that decide the difference.
    const double uj = beta / std::sqrt((1.0 - alpha) * (1.0 + alpha));
    double* ujj = element(u, j, j, n);
    ujj[0] = uj;
    ujj[1] = 0.0;
    if (k == 0) break;

    double* factorRow = element(b, 0, j + 1, m);
    if (uj != 0.0) {
      const double* a12 = element(a, j, j + 1, n);
      const double* a22 = element(a, j + 1, j + 1, n);
      conjugateCopy(k, a12, n, y1, 1);
      conjugateCopy(k, factorRow, m, y2, 1);
      // w = (r/u) conj(r12) + (a u) conj(a12)
      blas::zcopy(k, y2, one, w, one);
      cplx s = rj / uj;
      blas::zscal(k, ref(s), w, one);
      cplx t = aj * uj;
      blas::zaxpy(k, ref(t), y1, one, w, one);
      // M = I - conj(a) A22, then M^H x = w: x = u12^H.
      cplx unit(1.0, 0.0);
      setScaledIdentity(k, ref(unit), mat);
      cplx minusConjA = -std::conj(aj);
      for (f_int c = 0; c < k; ++c)
        blas::zaxpy(k, ref(minusConjA), a22 + 2 * at(0, c, order), one,
                    mat + 2 * at(0, c, static_cast<std::size_t>(k)), one);
      lapack::ztrtrs('U', 'C', 'N', k, one, mat, k, w, k);
      conjugateCopy(k, w, 1, element(u, j, j + 1, n), n);
      // New first row of the trailing factor: a r12 - r a12 - (r/u) u12 A22, built
      // conjugated in y2.
      cplx conjA = std::conj(aj);
      blas::zscal(k, ref(conjA), y2, one);
      cplx minusConjR = -std::conj(rj);
      blas::zaxpy(k, ref(minusConjR), y1, one, y2, one);
      cplx g(-rj.real() / uj, rj.imag() / uj);
      cplx unitBeta(1.0, 0.0);
      blas::zgemv('C', k, k, ref(g), a22, n, w, one, ref(unitBeta), y2, one);
      conjugateCopy(k, y2, 1, factorRow, m);
    }
    retriangularize(m, k, factorRow);
  }

  haFree(w);
  haFree(y1);
  haFree(y2);
  haFree(mat);
}

void lyapunovFactorContinuous(f_int n, f_int m, const double* a, double* b, double* u,
                              f_int* status) {
  *status = 0;
  if (m == 0) return;
  const f_int one = 1;
  const std::size_t order = static_cast<std::size_t>(n);
  double* w = allocDoubles(2 * order);
  double* mat = allocDoubles(2 * order * order);

  // Step j fixes row j of U from column j of B and updates the columns right of it.
  for (f_int j = 0; j < n; ++j) {
    const f_int k = n - 1 - j;
    const cplx aj = load(element(a, j, j, n));
    if (aj.real() >= 0.0) {
      *status = aj.real() == 0.0 ? 1 : 2;
      break;
    }
    const double* bj = element(b, 0, j, m);
    const double beta = blas::dznrm2(m, bj, one);
    const double uj = beta / std::sqrt(-2.0 * aj.real());
    double* ujj = element(u, j, j, n);
    ujj[0] = uj;
    ujj[1] = 0.0;
    if (j == n - 1) break;

    if (uj != 0.0) {
      double* b2 = element(b, 0, j + 1, m);
      const double* a22 = element(a, j + 1, j + 1, n);
      // w = -u conj(a12) - (1/u) B2^H bj
      conjugateCopy(k, element(a, j, j + 1, n), n, w, 1);
      cplx minusInverse(-1.0 / uj, 0.0);
      cplx minusU(-uj, 0.0);
      blas::zgemv('C', m, k, ref(minusInverse), b2, m, bj, one, ref(minusU), w, one);
      // M = A22 + conj(a) I, then M^H x = w: x = u12^H.
      cplx conjA = std::conj(aj);
      setScaledIdentity(k, ref(conjA), mat);
      cplx unit(1.0, 0.0);
      for (f_int c = 0; c < k; ++c)
        blas::zaxpy(k, ref(unit), a22 + 2 * at(0, c, order), one,
                    mat + 2 * at(0, c, static_cast<std::size_t>(k)), one);
      lapack::ztrtrs('U', 'C', 'N', k, one, mat, k, w, k);
      conjugateCopy(k, w, 1, element(u, j, j + 1, n), n);
      // B2 = B2 - (1/u) bj u12
      blas::zgerc(m, k, ref(minusInverse), bj, one, w, one, b2, m);
    }
  }

  haFree(w);
  haFree(mat);
}
