#include "congruence.h"

#include <cstddef>
#include <cstring>

#include "kernel_scalars.h"
#include "library_calls.h"
#include "workspace.h"

using kernel_scalars::cplx;
using kernel_scalars::element;
using kernel_scalars::ref;

void hermitianCongruence(const char* option, f_int n, f_int k, const double* b, const double* t,
                         double* x) {
  if (n < 1) return;
  const std::size_t order = static_cast<std::size_t>(n);
  const std::size_t inner = static_cast<std::size_t>(k);
  if (k < 1) {
    // An empty inner dimension: the product is the zero matrix.
    for (std::size_t e = 0; e < 2 * order * order; ++e) x[e] = 0.0;
    return;
  }
  const f_int one = 1;

  // S = T~ + T~^H with T~ the upper triangle of T, its diagonal made real and halved,
  // formed in a copy so that the caller's T stays as given.
  double* tt = allocDoubles(2 * inner * inner);
  std::memcpy(tt, t, 2 * inner * inner * sizeof(double));
  for (f_int i = 0; i < k; ++i) element(tt, i, i, k)[1] = 0.0;
  cplx half(0.5, 0.0);
  const f_int diagonalStride = k + 1;
  blas::zscal(k, ref(half), tt, diagonalStride);

  // W := B; B holds n*k consecutive elements in either orientation, copied in n pieces
  // of k so that no count exceeds the 32-bit range.
  double* w = allocDoubles(2 * order * inner);
  for (std::size_t c = 0; c < order; ++c)
    blas::zcopy(k, b + 2 * c * inner, one, w + 2 * c * inner, one);

  cplx unit(1.0, 0.0);
  const double realZero = 0.0;  // zher2k's beta is real
  if (std::strcmp(option, "C") == 0) {
    // W := T~ B; upper triangle of X := B^H W + W^H B.
    blas::ztrmm('L', 'U', 'N', 'N', k, n, ref(unit), tt, k, w, k);
    blas::zher2k('U', 'C', n, k, ref(unit), b, k, w, k, realZero, x, n);
  } else {
    // W := B T~; upper triangle of X := B W^H + W B^H.
    blas::ztrmm('R', 'U', 'N', 'N', n, k, ref(unit), tt, k, w, n);
    blas::zher2k('U', 'N', n, k, ref(unit), b, n, w, n, realZero, x, n);
  }
  haFree(w);
  haFree(tt);

  for (f_int c = 1; c < n; ++c) {
    for (f_int r = 0; r < c; ++r) {
      const double* upper = element(x, r, c, n);
      double* lower = element(x, c, r, n);
      lower[0] = upper[0];
      lower[1] = -upper[1];
    }
  }
}

void widenToComplex(double* v, f_int count) {
  for (f_int i = count - 1; i >= 0; --i) {
    const std::size_t e = static_cast<std::size_t>(i);
    const double value = v[e];
    v[2 * e + 1] = 0.0;
    v[2 * e] = value;
  }
}
