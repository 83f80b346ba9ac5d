// Uniform scaling: the zeros of (kA, kB, kC, kD[, E]) are k times those of
// (A, B, C, D[, E]) and the rank is the same, for every k that keeps the entries finite
// and normal; the rank-loss check measures the same residual for the scaled system at
// the scaled points, and hands its routine only finite matrices.
#include <cfloat>
#include <cmath>

#include "fortran.h"
#include "pencil_residual.h"
#include "support.h"

namespace {
using namespace testing_support;

const check::Zgesvd kZgesvd = reinterpret_cast<check::Zgesvd>(&FNAME(zgesvd));

check::Matrix toCheck(const CMat& x) { return {x.rows, x.cols, x.v}; }

double maxEntry(const CMat& x) {
  double m = 0.0;
  for (const cplx& e : x.v) m = std::max({m, std::fabs(e.real()), std::fabs(e.imag())});
  return m;
}

struct System {
  CMat a, b, c, d, e;  // e empty: a standard system
  bool complex;
};

ZerosResult solve(const System& s) {
  const bool descriptor = !s.e.v.empty();
  if (s.complex) return computeZeros(s.a, s.b, s.c, s.d, static_cast<const CMat*>(nullptr));
  RMat e = realPart(s.e);
  return computeZeros(realPart(s.a), realPart(s.b), realPart(s.c), realPart(s.d),
                      descriptor ? &e : nullptr);
}

// (kA, kB, kC, kD, E): E is not scaled.
System scaledSystem(const System& s, double k) {
  return {scaled(s.a, cplx(k)),
          scaled(s.b, cplx(k)),
          scaled(s.c, cplx(k)),
          scaled(s.d, cplx(k)),
          s.e,
          s.complex};
}

std::vector<cplx> divided(const std::vector<cplx>& z, double k) {
  std::vector<cplx> out;
  for (const cplx& x : z) out.push_back(x / k);
  return out;
}

// The two systems of the report that came back wrong at the ends of the range.
TEST(Scaling, TinySystemHasTheZerosOfItsUnscaledCopy) {
  // Without the factor 1e-30 this system has no finite zeros and rank 1; scaled, the
  // balancing's a = max|A| + 1 (which does not scale) made two spurious zeros.
  RMat a(2, 2), b(2, 1), c(2, 2), d(2, 1);
  a(0, 0) = 0.276, a(0, 1) = 0.701, a(1, 0) = -0.445, a(1, 1) = -1.076;
  b(0, 0) = 0.026, b(1, 0) = -0.053;
  c(0, 0) = 1.406, c(0, 1) = 0.747, c(1, 0) = 0.194, c(1, 1) = 1.112;
  d(0, 0) = -0.206, d(1, 0) = -0.926;
  const ZerosResult plain = computeZeros(a, b, c, d);
  ASSERT_TRUE(plain.zeros.empty());
  ASSERT_EQ(plain.rank, 1);
  for (double k : {1e-15, 1e-30, 1e-100, 1e-300}) {
    SCOPED_TRACE(k);
    const ZerosResult r = computeZeros(scaled(a, k), scaled(b, k), scaled(c, k), scaled(d, k));
    EXPECT_TRUE(r.zeros.empty()) << r.zeros.size() << " zeros";
    EXPECT_EQ(r.rank, 1);
  }
}

TEST(Scaling, LargestDoubleScalarSystemHasRankOneAndAZeroAtTheOrigin) {
  // G(s) = a + a^2/(s - a) = a s / (s - a): rank 1, one zero at 0, found to the
  // accuracy of a system of size a, and a residual near eps at it.
  const double big = DBL_MAX;
  RMat x(1, 1);
  x(0, 0) = big;
  const ZerosResult r = computeZeros(x, x, x, x);
  EXPECT_EQ(r.rank, 1);
  ASSERT_EQ(r.zeros.size(), 1u);
  EXPECT_LE(std::abs(r.zeros[0]), 16 * DBL_EPSILON * big);
  const CMat cx = toComplex(x);
  const check::System s{toCheck(cx), toCheck(cx), toCheck(cx), toCheck(cx), {}};
  const std::vector<double> res = check::pencilResiduals(s, r.zeros, r.rank, kZgesvd);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_LE(res[0], 1e-14);
}

// A table of random systems, real, descriptor and complex, square and not, at scales
// far beyond the range the module works in unscaled, against their unscaled answers.
TEST(Scaling, RandomSystemsScaleTheirZerosAndKeepTheirRank) {
  Rng rng(31);
  std::vector<System> systems;
  struct Shape {
    int n, m, p;
    bool zeroD, descriptor, complex;
  } shapes[] = {{5, 1, 1, false, false, false}, {6, 2, 2, true, false, false},
                {7, 2, 3, false, false, false}, {6, 2, 2, false, true, false},
                {5, 1, 1, true, true, false},   {6, 2, 2, false, false, true},
                {7, 3, 3, true, false, true},   {6, 1, 2, false, false, true}};
  for (const Shape& sh : shapes) {
    for (int rep = 0; rep < 3; ++rep) {
      System s;
      s.complex = sh.complex;
      auto draw = [&](int r, int c) {
        return sh.complex ? rng.complex(r, c) : toComplex(rng.real(r, c));
      };
      s.a = draw(sh.n, sh.n);
      s.b = draw(sh.n, sh.m);
      s.c = draw(sh.p, sh.n);
      s.d = sh.zeroD ? CMat(sh.p, sh.m) : draw(sh.p, sh.m);
      if (sh.descriptor) s.e = toComplex(rng.real(sh.n, sh.n));
      systems.push_back(s);
    }
  }
  int compared = 0;
  for (size_t k = 0; k < systems.size(); ++k) {
    const System& s = systems[k];
    const ZerosResult plain = solve(s);
    const double largest = std::max({maxEntry(s.a), maxEntry(s.b), maxEntry(s.c), maxEntry(s.d)});
    // The largest entry (or zero, which may be larger and must stay finite too) near
    // the largest double.
    double largestZero = 0.0;
    for (const cplx& z : plain.zeros) largestZero = std::max(largestZero, std::abs(z));
    const double nearMax = 0.99 * DBL_MAX / std::max(largest, largestZero);
    for (double factor :
         {std::ldexp(1.0, 100), std::ldexp(1.0, -100), std::ldexp(1.0, 500), std::ldexp(1.0, -500),
          std::ldexp(1.0, 1000), std::ldexp(1.0, -1000), nearMax}) {
      SCOPED_TRACE(::testing::Message() << "system " << k << " factor " << factor);
      const ZerosResult r = solve(scaledSystem(s, factor));
      EXPECT_EQ(r.rank, plain.rank);
      // The zeros' own accuracy: a relative error of some 1e-13 to 1e-10 here (the
      // scaled system is solved in a different rounding), measured against the zero or
      // the system's unit size.
      expectSameZeros(divided(r.zeros, factor), plain.zeros, 1e-8);
      compared += static_cast<int>(plain.zeros.size());
    }
  }
  EXPECT_GT(compared, 0);
}

// The check at the same scales: the zeros of a system with zeros known by construction
// keep residuals near eps, points that are no zeros residuals of order one.
TEST(Scaling, CheckResidualsOfTrueAndSpuriousPointsAreScaleInvariant) {
  const std::vector<cplx> zeros = {cplx(0.5, 1.0), cplx(0.5, -1.0), -2.0};
  const std::vector<cplx> others = {1.0, cplx(0.0, 3.0), -0.5};
  Siso s = companionSystem({-1.0, -3.0, cplx(-1.0, 2.0), cplx(-1.0, -2.0)}, zeros, 2.0);
  Rng rng(32);
  CMat e = toComplex(rng.real(4, 4));
  for (int i = 0; i < 4; ++i) e(i, i) += 4.0;
  // The descriptor copy (E A, E, E B, C, D): the same zeros.
  const CMat ea = e * s.a, eb = e * s.b;
  for (bool descriptor : {false, true}) {
    const CMat& a = descriptor ? ea : s.a;
    const CMat& b = descriptor ? eb : s.b;
    // The largest entry or point near the largest double.
    double largest = 0.0;
    for (const CMat* x : {&a, &b, static_cast<const CMat*>(&s.c), static_cast<const CMat*>(&s.d)})
      for (const cplx& v : x->v) largest = std::max(largest, std::abs(v));
    for (const cplx& z : others) largest = std::max(largest, std::abs(z));
    const double nearMax = 0.99 * DBL_MAX / largest;
    for (double factor :
         {1.0, std::ldexp(1.0, 100), std::ldexp(1.0, -100), std::ldexp(1.0, 500),
          std::ldexp(1.0, -500), std::ldexp(1.0, 1000), std::ldexp(1.0, -1000), nearMax}) {
      SCOPED_TRACE(::testing::Message()
                   << (descriptor ? "descriptor" : "standard") << " factor " << factor);
      const cplx k(factor);
      const check::System sys{toCheck(scaled(a, k)), toCheck(scaled(b, k)), toCheck(scaled(s.c, k)),
                              toCheck(scaled(s.d, k)), descriptor ? toCheck(e) : check::Matrix{}};
      std::vector<cplx> points;
      for (const cplx& z : zeros) points.push_back(z * factor);
      for (const cplx& z : others) points.push_back(z * factor);
      const std::vector<double> res = check::pencilResiduals(sys, points, 1, kZgesvd);
      ASSERT_EQ(res.size(), points.size());
      for (size_t i = 0; i < zeros.size(); ++i) EXPECT_LT(res[i], 1e-13) << points[i];
      for (size_t i = zeros.size(); i < points.size(); ++i) EXPECT_GT(res[i], 1e-3) << points[i];
    }
  }
}

// A point far beyond the system's scale makes z E overflow; the check still measures
// it (as S(z) divided by a power of two) instead of handing zgesvd infinities.
TEST(Scaling, CheckOfAHugePointNeverPassesAnOverflowedMatrix) {
  Siso s = companionSystem({-1.0, -2.0}, {3.0}, 1.0);
  CMat e = scaled(identity<cplx>(2), cplx(1e300));
  const check::System sys{toCheck(s.a), toCheck(s.b), toCheck(s.c), toCheck(s.d), toCheck(e)};
  std::vector<double> res;
  const std::string printed = capturedStdout([&] {
    res = check::pencilResiduals(sys, {cplx(1e300, 1e300), cplx(-1e308)}, 1, kZgesvd);
  });
  EXPECT_EQ(printed, "");
  ASSERT_EQ(res.size(), 2u);
  for (double r : res) {
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_GE(r, 0.0);
  }
}

}  // namespace
