// Helpers of the complex matrix kernel tests: interleaved views of test matrices,
// matrix arithmetic, random triangular matrices and the block accounting of a call.
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>

#include "support.h"

namespace testing_support {

constexpr double kEps = std::numeric_limits<double>::epsilon();

// A CMat's storage is the interleaved layout with the row count as leading dimension.
inline double* raw(CMat& x) { return reinterpret_cast<double*>(x.v.data()); }
inline const double* raw(const CMat& x) { return reinterpret_cast<const double*>(x.v.data()); }

inline CMat adjoint(const CMat& x) {
  CMat y(x.cols, x.rows);
  for (int j = 0; j < x.cols; ++j)
    for (int i = 0; i < x.rows; ++i) y(j, i) = std::conj(x(i, j));
  return y;
}

// x + s * y
inline CMat combine(const CMat& x, const CMat& y, cplx s = 1.0) {
  CMat z = x;
  for (size_t e = 0; e < z.v.size(); ++e) z.v[e] += s * y.v[e];
  return z;
}

inline double frobenius(const CMat& x) {
  double s = 0.0;
  for (const cplx& e : x.v) s += std::norm(e);
  return std::sqrt(s);
}

// Upper triangular n x n: diagonal(i) on the diagonal, offScale * normal entries above.
inline CMat upperTriangular(Rng& rng, int n, double offScale,
                            const std::function<cplx(int)>& diagonal) {
  CMat a(n, n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) a(i, j) = offScale * cplx(rng.normal(), rng.normal());
    a(j, j) = diagonal(j);
  }
  return a;
}

// Runs body inside a host call scope and expects every block it took to be released.
template <class F>
void expectReleasesAll(F&& body) {
  host::CallResult r = host::run(std::decay_t<F>(body));
  ASSERT_TRUE(r.ok) << r.id << " " << r.message;
  EXPECT_EQ(r.blocks.released, r.blocks.taken);
}

}  // namespace testing_support
