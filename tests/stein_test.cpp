// The triangular Stein-type solver A X B^H + sigma X = C.
#include <string>

#include "kernel_support.h"
#include "stein.h"

namespace {
using namespace testing_support;

// Diagonal moduli in [2.5, 3] and phases within pi/8 keep every coefficient
// A(i,i) conj(B(l,l)) + sigma, sigma in [-2, 3], at least about 2.4 away from zero.
cplx wellSeparated(Rng& rng) { return std::polar(rng.uniform(2.5, 3.0), rng.uniform(-0.39, 0.39)); }

TEST(SolveTriangularStein, SolvesTheEquation) {
  struct Size {
    int m, n;
  };
  for (int sigma : {-2, 0, 3}) {
    for (Size s : {Size{1, 1}, Size{1, 4}, Size{4, 1}, Size{2, 2}, Size{3, 5}, Size{6, 6},
                   Size{9, 4}, Size{15, 20}}) {
      SCOPED_TRACE("sigma=" + std::to_string(sigma) + " m=" + std::to_string(s.m) +
                   " n=" + std::to_string(s.n));
      Rng rng(1000u * s.m + 10u * s.n + sigma + 2);
      const CMat a = upperTriangular(rng, s.m, 1.0, [&](int) { return wellSeparated(rng); });
      const CMat b = upperTriangular(rng, s.n, 1.0, [&](int) { return wellSeparated(rng); });
      const CMat c = rng.complex(s.m, s.n);
      CMat x = c;
      f_int info = -1;
      expectReleasesAll(
          [&] { solveTriangularStein(s.m, s.n, sigma, raw(a), raw(b), raw(x), &info); });
      ASSERT_EQ(info, 0);
      const CMat r = combine(combine(a * x * adjoint(b), x, double(sigma)), c, -1.0);
      const double scale = frobenius(a) * frobenius(x) * frobenius(b) +
                           std::abs(sigma) * frobenius(x) + frobenius(c);
      EXPECT_LE(frobenius(r), 20 * (s.m + s.n) * kEps * scale);
    }
  }
}

TEST(SolveTriangularStein, OneByOne) {
  // sigma = 0, A = 2, B = 1 + i: X = C / (2 (1 - i)).
  const double a[2] = {2.0, 0.0}, b[2] = {1.0, 1.0};
  const cplx c(3.0, -5.0);
  cplx x = c;
  f_int info = -1;
  solveTriangularStein(1, 1, 0, a, b, reinterpret_cast<double*>(&x), &info);
  EXPECT_EQ(info, 0);
  const cplx want = c / (2.0 * cplx(1.0, -1.0));
  EXPECT_NEAR(std::abs(x - want), 0.0, 4 * kEps * std::abs(want));
}

// A coefficient A(i,i) conj(B(l,l)) + sigma that is exactly zero: the corner check
// reports 1, a triangular solve its own status; the scratch is released on that exit too.
TEST(SolveTriangularStein, ReportsZeroCoefficient) {
  struct Case {
    const char* name;
    std::vector<cplx> diagA, diagB;
    int sigma;
    int info;
  };
  const Case cases[] = {
      {"corner of the first step", {1.0, 1.0, 1.0}, {1.0, 1.0}, -1, 1},
      {"single entry", {1.0}, {1.0}, -1, 1},
      {"first entry of the column solve", {1.0, 2.0}, {1.0, 1.0}, -1, 1},
      {"second entry of the column solve", {2.0, 1.0, 3.0}, {1.0, 1.0}, -1, 2},
      {"first entry of the row solve", {3.0, 2.0}, {0.5, 1.0}, -1, 1},
      {"second entry of the row solve", {3.0, 2.0}, {1.0, 0.5, 1.0}, -1, 2},
      {"last entry after a step", {2.0, 3.0}, {0.5, 1.0}, -1, 1},
      {"last column", {1.0, -1.0, 2.0}, {1.0}, 1, 2},
      {"last row", {1.0}, {2.0, 1.0, -1.0}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int m = static_cast<int>(c.diagA.size()), n = static_cast<int>(c.diagB.size());
    Rng rng(11);
    const CMat a = upperTriangular(rng, m, 0.5, [&](int i) { return c.diagA[i]; });
    const CMat b = upperTriangular(rng, n, 0.5, [&](int i) { return c.diagB[i]; });
    CMat x = rng.complex(m, n);
    f_int info = -1;
    expectReleasesAll([&] { solveTriangularStein(m, n, c.sigma, raw(a), raw(b), raw(x), &info); });
    EXPECT_EQ(info, c.info);
  }
}

TEST(SolveTriangularStein, EmptyProblemSetsInfoToZero) {
  // info is set on every return, the quick one included.
  double a[2] = {1.0, 0.0}, b[2] = {1.0, 0.0}, x[2] = {5.0, 6.0};
  for (int m : {0, 3}) {
    f_int info = 42;
    solveTriangularStein(m, 3 - m, 1, a, b, x, &info);
    EXPECT_EQ(info, 0);
  }
  EXPECT_EQ(x[0], 5.0);
  EXPECT_EQ(x[1], 6.0);
}

}  // namespace
