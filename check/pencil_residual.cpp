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

// The largest real or imaginary part: finite for every finite matrix, unlike the
// modulus of an entry whose parts are both near the largest double.
double maxPart(const Matrix& x) {
  double m = 0.0;
  for (const cplx& e : x.v) m = std::max({m, std::fabs(e.real()), std::fabs(e.imag())});
  return m;
}

// Uniform scaling: (kA, kB, kC, kD[, E]) at kz is k times S(z) in its A, B, C, D parts,
// so its residual is that of (A, B, C, D[, E]) at z, but the block factors below measure
// A against 1. As the module does, a system whose largest entry of A (of all four
// blocks when A is zero) lies outside [2^-32, 2^32] is measured as its copy divided by
// the power of two that brings that entry into [0.5, 1), with its zeros divided alike,
// the power kept within 2^+-600 of every nonzero block so that none overflows or
// vanishes; inside the range nothing changes.
int prescaleExponent(double normA, double normB, double normC, double normD) {
  auto binaryExponent = [](double x) {
    int e = 0;
    std::frexp(x, &e);
    return e;
  };
  const double reference = normA > 0.0 ? normA : std::max({normB, normC, normD});
  if (!(reference > 0.0) || (reference >= std::ldexp(1.0, -32) && reference <= std::ldexp(1.0, 32)))
    return 0;
  int least = std::numeric_limits<int>::min(), most = std::numeric_limits<int>::max();
  for (double x : {normA, normB, normC, normD}) {
    if (!(x > 0.0)) continue;
    least = std::max(least, binaryExponent(x) - 600);
    most = std::min(most, binaryExponent(x) + 600);
  }
  return std::max(std::min(binaryExponent(reference), most), least);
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

  // A system far from the unit scale is measured as its power-of-two copy.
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
    if (info != 0) {
      out[z] = std::numeric_limits<double>::infinity();
      continue;
    }
    out[z] = sv[0] > 0 ? sv[k - 1] / sv[0] : 0.0;
  }
  return out;
}

}  // namespace check
