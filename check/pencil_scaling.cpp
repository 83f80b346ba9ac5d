#include "pencil_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "balancing.h"
#include "fortran.h"
#include "workspace.h"

namespace check::detail {

namespace {

double maxAbs(const Matrix& x) {
  double m = 0.0;
  for (const cplx& e : x.v) m = std::max(m, std::abs(e));
  return m;
}

// The largest real or imaginary part: finite for every finite matrix, unlike the
// modulus of an entry whose parts are both near the largest double.
double maxPart(const Matrix& x) {
  double m = 0.0;
  for (const cplx& e : x.v) m = std::max({m, std::fabs(e.real()), std::fabs(e.imag())});
  return m;
}

// factor * x / 2^exponent, the power of two first (so that a block near the largest
// double is brought down before the factor meets it).
Matrix scaled(const Matrix& x, int exponent, double factor) {
  Matrix y = x;
  for (cplx& e : y.v)
    e = cplx(factor * std::ldexp(e.real(), exponent), factor * std::ldexp(e.imag(), exponent));
  return y;
}

// The factor that scales a block of norm x to the size a, kept within 2^+-500 so that
// the product of two such factors, which scales D, stays finite (a block far below the
// others would otherwise make it overflow).
double blockFactor(double a, double x) {
  if (!(x > 0)) return 1.0;
  return std::clamp(a / x, std::ldexp(1.0, -500), std::ldexp(1.0, 500));
}

}  // namespace

bool allFinite(const std::vector<cplx>& v) {
  for (const cplx& e : v)
    if (!std::isfinite(e.real()) || !std::isfinite(e.imag())) return false;
  return true;
}

ScaledSystem scaledSystem(const System& s) {
  ScaledSystem t;
  t.n = s.a.rows;
  t.m = s.b.cols;
  t.p = s.c.rows;
  t.exponent = prescaleExponent(maxPart(s.a), maxPart(s.b), maxPart(s.c), maxPart(s.d));
  // The power of two first, then the block factor: the factors are measured on the
  // prescaled blocks, as the residual always has.
  t.a = scaled(s.a, -t.exponent, 1.0);
  const Matrix b = scaled(s.b, -t.exponent, 1.0), c = scaled(s.c, -t.exponent, 1.0);
  const double a = maxAbs(t.a) + 1.0;
  t.beta = blockFactor(a, maxAbs(b));
  t.gamma = blockFactor(a, maxAbs(c));
  t.b = scaled(b, 0, t.beta);
  t.c = scaled(c, 0, t.gamma);
  t.d = scaled(s.d, -t.exponent, t.beta * t.gamma);
  t.e = s.e;
  t.descriptor = !s.e.v.empty();
  t.eMax = t.descriptor ? maxPart(s.e) : 1.0;
  return t;
}

cplx scaledPoint(const ScaledSystem& s, cplx z) {
  return cplx(std::ldexp(z.real(), -s.exponent), std::ldexp(z.imag(), -s.exponent));
}

bool formPencil(const ScaledSystem& s, cplx lambda, std::vector<cplx>* pencil) {
  const int n = s.n, m = s.m, p = s.p, rows = n + p, cols = n + m;
  pencil->assign(static_cast<size_t>(rows) * (cols + 1), cplx(0.0));
  if (!std::isfinite(lambda.real()) || !std::isfinite(lambda.imag())) return false;
  auto at = [&](int i, int j) -> cplx& { return (*pencil)[i + static_cast<size_t>(j) * rows]; };
  // S(z) / 2^shift (the ratio of two singular values and the null vectors do not change).
  auto form = [&](int shift) {
    const cplx l = std::ldexp(1.0, -shift) * lambda;
    auto down = [&](cplx x) {
      return cplx(std::ldexp(x.real(), -shift), std::ldexp(x.imag(), -shift));
    };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        at(i, j) = down(s.a(i, j)) - l * (s.descriptor ? s.e(i, j) : cplx(i == j ? 1.0 : 0.0));
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < n; ++i) at(i, n + j) = down(s.b(i, j));
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < p; ++i) at(n + i, j) = down(s.c(i, j));
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < p; ++i) at(n + i, n + j) = down(s.d(i, j));
  };
  form(0);
  if (allFinite(*pencil)) return true;
  // z E overflowed: form S(z) divided by a power of two at least |z| max|E|, which
  // keeps every entry finite.
  int ez = 0, ee = 0;
  std::frexp(std::max(std::fabs(lambda.real()), std::fabs(lambda.imag())), &ez);
  std::frexp(s.eMax, &ee);
  form(std::max(0, ez + ee + 2));
  return allFinite(*pencil);
}

std::vector<double> singularValues(std::vector<cplx>* pencil, int rows, int cols,
                                   Zgesvd zgesvdAddress) {
  const auto zgesvd = reinterpret_cast<decltype(&FNAME(zgesvd))>(zgesvdAddress);
  const f_int fr = rows, fc = cols, one = 1;
  std::vector<double> sv(static_cast<std::size_t>(std::min(rows, cols)));
  std::vector<double> rwork(5 * sv.size() + 1);
  f_int info = 0;
  auto svd = [&](double* work, f_int length) {
    zgesvd("N", "N", &fr, &fc, reinterpret_cast<double*>(pencil->data()), &fr, sv.data(), nullptr,
           &one, nullptr, &one, work, &length, rwork.data(), &info, 1, 1);
  };
  // At least the documented 2 min(m, n) + max(m, n) elements.
  const f_int lwork = queryWorkspace(2 * std::min(rows, cols) + std::max(rows, cols), svd);
  std::vector<cplx> work(static_cast<std::size_t>(lwork));
  svd(reinterpret_cast<double*>(work.data()), lwork);
  if (info != 0) return {};
  return sv;
}

}  // namespace check::detail
