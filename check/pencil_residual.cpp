#include "pencil_residual.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "balancing.h"
#include "fortran.h"
#include "workspace.h"

namespace check {

namespace {

// LAPACK's zgesvd as the Fortran boundary declares it (complex arrays as interleaved
// doubles, the lengths of the two CHARACTER arguments last).
using ZgesvdRoutine = decltype(&FNAME(zgesvd));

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

Matrix scaledByPowerOfTwo(const Matrix& x, int exponent) {
  Matrix y = x;
  for (cplx& e : y.v) e = cplx(std::ldexp(e.real(), exponent), std::ldexp(e.imag(), exponent));
  return y;
}

// The factor that scales a block of norm x to the size a, kept within 2^+-500 so that
// the product of two such factors, which scales D, stays finite (a block far below the
// others would otherwise make it overflow).
double blockFactor(double a, double x) {
  if (!(x > 0)) return 1.0;
  return std::clamp(a / x, std::ldexp(1.0, -500), std::ldexp(1.0, 500));
}

bool allFinite(const std::vector<cplx>& v) {
  for (const cplx& e : v)
    if (!std::isfinite(e.real()) || !std::isfinite(e.imag())) return false;
  return true;
}

}  // namespace

std::vector<double> pencilResiduals(const System& s, const std::vector<cplx>& zeros, int rank,
                                    Zgesvd zgesvdAddress) {
  const auto zgesvd = reinterpret_cast<ZgesvdRoutine>(zgesvdAddress);
  const int n = s.a.rows, m = s.b.cols, p = s.c.rows;
  const int rows = n + p, cols = n + m, k = n + rank;
  std::vector<double> out(zeros.size(), 0.0);
  if (k < 1 || k > std::min(rows, cols)) return out;

  // Uniform scaling: (kA, kB, kC, kD[, E]) at kz is k times S(z) in its A, B, C, D parts,
  // so its residual is that of (A, B, C, D[, E]) at z, but the block factors below
  // measure A against 1. So a system far from the unit scale is measured as the
  // power-of-two copy the module computes with (prescaleExponent, balancing.h), its zeros
  // divided alike; inside the module's range nothing changes.
  const int exponent = prescaleExponent(maxPart(s.a), maxPart(s.b), maxPart(s.c), maxPart(s.d));
  const Matrix sa = exponent ? scaledByPowerOfTwo(s.a, -exponent) : s.a;
  const Matrix sb = exponent ? scaledByPowerOfTwo(s.b, -exponent) : s.b;
  const Matrix sc = exponent ? scaledByPowerOfTwo(s.c, -exponent) : s.c;
  const Matrix sd = exponent ? scaledByPowerOfTwo(s.d, -exponent) : s.d;

  // Diagonal scaling diag(I, gamma) S diag(I, beta) with D scaled by beta*gamma.
  const double a = maxAbs(sa) + 1.0, b = maxAbs(sb), c = maxAbs(sc);
  const double beta = blockFactor(a, b), gamma = blockFactor(a, c);
  const bool descriptor = !s.e.v.empty();

  // One column of slack: the BLAS's strided zgemv reads one element past the end of the
  // row vectors zgesvd hands it.
  std::vector<cplx> pencil(static_cast<size_t>(rows) * (cols + 1));
  std::vector<double> sv(std::min(rows, cols)), rwork(5 * std::min(rows, cols) + 1);
  const f_int fr = rows, fc = cols, one = 1;
  auto at = [&](int i, int j) -> cplx& { return pencil[i + static_cast<size_t>(j) * rows]; };
  // S(z) / 2^shift (the ratio of two singular values does not change).
  auto formPencil = [&](cplx lambda, int shift) {
    const cplx l = std::ldexp(1.0, -shift) * lambda;
    auto down = [&](cplx x) {
      return cplx(std::ldexp(x.real(), -shift), std::ldexp(x.imag(), -shift));
    };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        at(i, j) = down(sa(i, j)) - l * (descriptor ? s.e(i, j) : cplx(i == j ? 1.0 : 0.0));
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < n; ++i) at(i, n + j) = down(beta * sb(i, j));
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < p; ++i) at(n + i, j) = down(gamma * sc(i, j));
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < p; ++i) at(n + i, n + j) = down(beta * gamma * sd(i, j));
  };
  const double eMax = descriptor ? maxPart(s.e) : 1.0;
  for (size_t z = 0; z < zeros.size(); ++z) {
    const cplx lambda(std::ldexp(zeros[z].real(), -exponent),
                      std::ldexp(zeros[z].imag(), -exponent));
    if (!std::isfinite(lambda.real()) || !std::isfinite(lambda.imag())) {
      out[z] = std::numeric_limits<double>::infinity();
      continue;
    }
    formPencil(lambda, 0);
    if (!allFinite(pencil)) {
      // z E overflowed: form S(z) divided by a power of two at least |z| max|E|, which
      // keeps every entry finite.
      int ez = 0, ee = 0;
      std::frexp(std::max(std::fabs(lambda.real()), std::fabs(lambda.imag())), &ez);
      std::frexp(eMax, &ee);
      formPencil(lambda, std::max(0, ez + ee + 2));
      if (!allFinite(pencil)) {
        out[z] = std::numeric_limits<double>::infinity();
        continue;
      }
    }

    f_int info = 0;
    auto svd = [&](double* work, f_int length) {
      zgesvd("N", "N", &fr, &fc, reinterpret_cast<double*>(pencil.data()), &fr, sv.data(), nullptr,
             &one, nullptr, &one, work, &length, rwork.data(), &info, 1, 1);
    };
    // At least the documented 2 min(m, n) + max(m, n) elements.
    const f_int lwork = queryWorkspace(2 * std::min(rows, cols) + std::max(rows, cols), svd);
    std::vector<cplx> work(static_cast<std::size_t>(lwork));
    svd(reinterpret_cast<double*>(work.data()), lwork);
    if (info != 0) {
      out[z] = std::numeric_limits<double>::infinity();
      continue;
    }
    out[z] = sv[0] > 0 ? sv[k - 1] / sv[0] : 0.0;
  }
  return out;
}

}  // namespace check
