// Hermitian congruence product and the widening of real vectors.
#include <string>

#include "congruence.h"
#include "kernel_support.h"

namespace {
using namespace testing_support;

// The Hermitian S that T stands for: T's strict upper triangle, mirrored, and the real
// part of its diagonal.
CMat hermitianFromUpper(const CMat& t) {
  CMat s(t.rows, t.cols);
  for (int j = 0; j < t.cols; ++j) {
    for (int i = 0; i < j; ++i) {
      s(i, j) = t(i, j);
      s(j, i) = std::conj(t(i, j));
    }
    s(j, j) = t(j, j).real();
  }
  return s;
}

// T with a complex diagonal and, below the diagonal, values that must not matter.
CMat randomUpper(Rng& rng, int k) {
  CMat t = rng.complex(k, k);
  for (int j = 0; j < k; ++j)
    for (int i = j + 1; i < k; ++i) t(i, j) = cplx(1e6, -1e6);
  return t;
}

void expectHermitianAndClose(const CMat& x, const CMat& want, double tol) {
  EXPECT_LE(frobenius(combine(x, want, -1.0)), tol);
  for (int j = 0; j < x.cols; ++j) {
    EXPECT_EQ(x(j, j).imag(), 0.0);
    for (int i = 0; i < j; ++i) EXPECT_EQ(x(j, i), std::conj(x(i, j)));
  }
}

TEST(HermitianCongruence, MatchesDirectProduct) {
  struct Size {
    int n, k;
  };
  for (Size s :
       {Size{1, 1}, Size{1, 4}, Size{4, 1}, Size{3, 3}, Size{7, 4}, Size{4, 9}, Size{12, 12}}) {
    for (bool leftAdjoint : {true, false}) {
      SCOPED_TRACE("n=" + std::to_string(s.n) + " k=" + std::to_string(s.k) +
                   (leftAdjoint ? " C" : " N"));
      Rng rng(100u * s.n + s.k);
      CMat t = randomUpper(rng, s.k);
      const CMat sm = hermitianFromUpper(t);
      const CMat b = leftAdjoint ? rng.complex(s.k, s.n) : rng.complex(s.n, s.k);
      const CMat b0 = b;
      CMat x(s.n, s.n);
      for (auto& e : x.v) e = cplx(7.0, 7.0);
      expectReleasesAll(
          [&] { hermitianCongruence(leftAdjoint ? "C" : "N", s.n, s.k, raw(b), raw(t), raw(x)); });
      const CMat want = leftAdjoint ? adjoint(b) * sm * b : b * sm * adjoint(b);
      const double nb = frobenius(b);
      expectHermitianAndClose(x, want, 10 * s.k * kEps * nb * nb * frobenius(sm));
      for (size_t e = 0; e < b.v.size(); ++e) EXPECT_EQ(b.v[e], b0.v[e]);
    }
  }
}

TEST(HermitianCongruence, OnlyTheWholeStringCSelectsAdjointOnTheLeft) {
  const int n = 4;
  Rng rng(9);
  const CMat t0 = randomUpper(rng, n);
  const CMat sm = hermitianFromUpper(t0);
  const CMat b = rng.complex(n, n);
  const CMat left = adjoint(b) * sm * b, right = b * sm * adjoint(b);
  const double tol = 10 * n * kEps * frobenius(b) * frobenius(b) * frobenius(sm);
  struct Option {
    const char* text;
    bool leftAdjoint;
  };
  for (Option o : {Option{"C", true}, Option{"c", false}, Option{"CN", false}, Option{"N", false},
                   Option{"", false}}) {
    SCOPED_TRACE(std::string("option \"") + o.text + "\"");
    CMat t = t0, x(n, n);
    hermitianCongruence(o.text, n, n, raw(b), raw(t), raw(x));
    expectHermitianAndClose(x, o.leftAdjoint ? left : right, tol);
  }
}

TEST(HermitianCongruence, LeavesTAsGiven) {
  // k = 1, T = 4 + 3i: S = 4 (the real part of the diagonal), X = 4 B^H B; T keeps its
  // value, so a second call forms the same product.
  Rng rng(3);
  const CMat b = rng.complex(1, 3);
  CMat t(1, 1), x(3, 3);
  t(0, 0) = cplx(4.0, 3.0);
  hermitianCongruence("C", 3, 1, raw(b), raw(t), raw(x));
  EXPECT_EQ(t(0, 0), cplx(4.0, 3.0));
  const CMat gram = adjoint(b) * b;
  const double tol = 10 * kEps * frobenius(gram);
  EXPECT_LE(frobenius(combine(x, gram, -4.0)), 4 * tol);
  const CMat first = x;
  hermitianCongruence("C", 3, 1, raw(b), raw(t), raw(x));
  EXPECT_EQ(t(0, 0), cplx(4.0, 3.0));
  EXPECT_EQ(x.v, first.v);
}

TEST(HermitianCongruence, EmptyInnerDimensionGivesZeroMatrix) {
  // B is 0 x n (or n x 0): B^H S B is the n x n zero matrix, every element written.
  for (const char* option : {"C", "N"}) {
    SCOPED_TRACE(option);
    CMat x(3, 3);
    for (auto& e : x.v) e = cplx(7.0, 7.0);
    double t[2] = {5.0, 5.0};
    double b[2] = {1.0, 1.0};
    expectReleasesAll([&] { hermitianCongruence(option, 3, 0, b, t, raw(x)); });
    for (const cplx& e : x.v) EXPECT_EQ(e, cplx(0.0));
    EXPECT_EQ(t[0], 5.0);
    EXPECT_EQ(t[1], 5.0);
  }
  // n = 0: nothing to write.
  double sentinel[2] = {7.0, 7.0};
  double t[2] = {5.0, 5.0};
  hermitianCongruence("C", 0, 1, sentinel, t, sentinel);
  EXPECT_EQ(sentinel[0], 7.0);
  EXPECT_EQ(t[0], 5.0);
}

TEST(WidenToComplex, InPlace) {
  std::vector<double> v = {1.0, 2.0, 3.0, -1.0, -1.0, -1.0};
  widenToComplex(v.data(), 3);
  EXPECT_EQ(v, (std::vector<double>{1.0, 0.0, 2.0, 0.0, 3.0, 0.0}));
  std::vector<double> w = {4.0, 5.0};
  widenToComplex(w.data(), 0);
  EXPECT_EQ(w, (std::vector<double>{4.0, 5.0}));
}

}  // namespace
