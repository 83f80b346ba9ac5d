#include "pencil_residual.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace check {

namespace {

// LAPACK's zgesvd as gfortran compiles it: every argument by reference, complex arrays
// as interleaved doubles, the lengths of the two CHARACTER arguments last.
using f_int = std::int32_t;
using ZgesvdRoutine = void (*)(const char* jobu, const char* jobvt, const f_int* m, const f_int* n,
                               double* a, const f_int* lda, double* s, double* u, const f_int* ldu,
                               double* vt, const f_int* ldvt, double* work, const f_int* lwork,
                               double* rwork, f_int* info, std::size_t, std::size_t);

double maxAbs(const Matrix& x) {
  double m = 0.0;
  for (const cplx& e : x.v) m = std::max(m, std::abs(e));
  return m;
}

}  // namespace

std::vector<double> pencilResiduals(const System& s, const std::vector<cplx>& zeros, int rank,
                                    Zgesvd zgesvdAddress) {
  const auto zgesvd = reinterpret_cast<ZgesvdRoutine>(zgesvdAddress);
  const int n = s.a.rows, m = s.b.cols, p = s.c.rows;
  const int rows = n + p, cols = n + m, k = n + rank;
  std::vector<double> out(zeros.size(), 0.0);
  if (k < 1 || k > std::min(rows, cols)) return out;

  // Diagonal scaling diag(I, gamma) S diag(I, beta) with D scaled by beta*gamma.
  const double a = maxAbs(s.a) + 1.0, b = maxAbs(s.b), c = maxAbs(s.c);
  const double beta = b > 0 ? a / b : 1.0, gamma = c > 0 ? a / c : 1.0;
  const bool descriptor = !s.e.v.empty();

  // One column of slack: the BLAS's strided zgemv reads one element past the end of the
  // row vectors zgesvd hands it.
  std::vector<cplx> pencil(static_cast<size_t>(rows) * (cols + 1));
  std::vector<double> sv(std::min(rows, cols)), rwork(5 * std::min(rows, cols) + 1);
  const f_int fr = rows, fc = cols, one = 1;
  for (size_t z = 0; z < zeros.size(); ++z) {
    const cplx lambda = zeros[z];
    if (!std::isfinite(lambda.real()) || !std::isfinite(lambda.imag())) {
      out[z] = std::numeric_limits<double>::infinity();
      continue;
    }
    auto at = [&](int i, int j) -> cplx& { return pencil[i + static_cast<size_t>(j) * rows]; };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        at(i, j) = s.a(i, j) - lambda * (descriptor ? s.e(i, j) : cplx(i == j ? 1.0 : 0.0));
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < n; ++i) at(i, n + j) = beta * s.b(i, j);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < p; ++i) at(n + i, j) = gamma * s.c(i, j);
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < p; ++i) at(n + i, n + j) = beta * gamma * s.d(i, j);

    f_int info = 0, lwork = -1;
    cplx query = 0.0;
    zgesvd("N", "N", &fr, &fc, reinterpret_cast<double*>(pencil.data()), &fr, sv.data(), nullptr,
           &one, nullptr, &one, reinterpret_cast<double*>(&query), &lwork, rwork.data(), &info, 1,
           1);
    lwork = std::max<f_int>(1, static_cast<f_int>(query.real()));
    std::vector<cplx> work(lwork);
    zgesvd("N", "N", &fr, &fc, reinterpret_cast<double*>(pencil.data()), &fr, sv.data(), nullptr,
           &one, nullptr, &one, reinterpret_cast<double*>(work.data()), &lwork, rwork.data(), &info,
           1, 1);
    out[z] = sv[0] > 0 ? sv[k - 1] / sv[0] : 0.0;
  }
  return out;
}

}  // namespace check
