// Lyapunov factors of triangular complex matrices, the scaled identity and the
// retriangularisation of a Hessenberg block.
#include <cmath>
#include <string>

#include "kernel_support.h"
#include "lyapunov.h"
#include "stein.h"

namespace {
using namespace testing_support;

using Factor = void (*)(f_int, f_int, const double*, double*, double*, f_int*);

enum class Kind { Discrete, Continuous };

Factor factorOf(Kind kind) {
  return kind == Kind::Discrete ? lyapunovFactorDiscrete : lyapunovFactorContinuous;
}
const char* nameOf(Kind kind) { return kind == Kind::Discrete ? "discrete" : "continuous"; }

// A^H X A - X + B^H B, respectively A^H X + X A + B^H B, and the size of the terms it
// is made of, to scale the residual with.
struct Residual {
  CMat r;
  double scale;
};
Residual residual(Kind kind, const CMat& a, const CMat& u, const CMat& b) {
  const CMat x = adjoint(u) * u;
  const CMat q = adjoint(b) * b;
  const double na = frobenius(a), nx = frobenius(x), nq = frobenius(q);
  if (kind == Kind::Discrete)
    return {combine(combine(adjoint(a) * x * a, x, -1.0), q), na * na * nx + nx + nq};
  return {combine(combine(adjoint(a) * x, x * a), q), 2 * na * nx + nq};
}

// Largest modulus in rows 0 ... rows-1.
double leadingRowsMax(const CMat& r, int rows) {
  double worst = 0.0;
  for (int j = 0; j < r.cols; ++j)
    for (int i = 0; i < rows; ++i) worst = std::max(worst, std::abs(r(i, j)));
  return worst;
}

CMat stableTriangular(Kind kind, Rng& rng, int n) {
  if (kind == Kind::Discrete)
    return upperTriangular(
        rng, n, 0.3, [&](int) { return std::polar(rng.uniform(0.0, 0.9), rng.uniform(0.0, 6.3)); });
  return upperTriangular(
      rng, n, 0.5, [&](int) { return cplx(rng.uniform(-2.0, -0.2), rng.uniform(-2.0, 2.0)); });
}

struct FactorCase {
  int n, m;
  bool zeroFirstColumn;  // B's first column zero: U(0, 0) = 0 and row 0 is skipped
};

TEST(LyapunovFactor, SolvesItsEquationWithTriangularFactor) {
  const FactorCase cases[] = {{1, 1, false},   {1, 3, false},  {2, 1, false},  {2, 2, false},
                              {2, 4, false},   {5, 1, false},  {5, 3, false},  {5, 5, false},
                              {5, 8, false},   {20, 1, false}, {20, 7, false}, {20, 20, false},
                              {20, 26, false}, {5, 3, true},   {20, 20, true}};
  for (Kind kind : {Kind::Discrete, Kind::Continuous}) {
    for (const FactorCase& c : cases) {
      SCOPED_TRACE(std::string(nameOf(kind)) + " n=" + std::to_string(c.n) +
                   " m=" + std::to_string(c.m) + (c.zeroFirstColumn ? " zero first column" : ""));
      Rng rng(1000u * c.n + c.m + (kind == Kind::Discrete ? 0 : 7));
      const CMat a = stableTriangular(kind, rng, c.n);
      CMat b = rng.complex(c.m, c.n);
      if (c.zeroFirstColumn)
        for (int i = 0; i < c.m; ++i) b(i, 0) = 0.0;
      const CMat b0 = b;
      CMat u(c.n, c.n);
      f_int status = -1;
      expectReleasesAll([&] { factorOf(kind)(c.n, c.m, raw(a), raw(b), raw(u), &status); });
      EXPECT_EQ(status, 0);
      for (int j = 0; j < c.n; ++j) {
        EXPECT_EQ(u(j, j).imag(), 0.0);
        EXPECT_GE(u(j, j).real(), 0.0);
        for (int i = j + 1; i < c.n; ++i) EXPECT_EQ(u(i, j), cplx(0.0)) << i << "," << j;
      }
      if (c.zeroFirstColumn) {
        EXPECT_EQ(u(0, 0), cplx(0.0));
      }
      const Residual res = residual(kind, a, u, b0);
      EXPECT_LE(frobenius(res.r), 50 * c.n * kEps * res.scale);
    }
  }
}

TEST(LyapunovFactor, OneByOne) {
  // U = |b| / sqrt(1 - |a|^2), respectively ||b|| / sqrt(-2 Re a).
  CMat a(1, 1), b(2, 1), u(1, 1);
  b(0, 0) = cplx(3.0, -1.0);
  b(1, 0) = cplx(0.0, 3.0);
  f_int status = -1;
  a(0, 0) = cplx(0.0, 0.6);
  CMat bd = b;
  lyapunovFactorDiscrete(1, 2, raw(a), raw(bd), raw(u), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(u(0, 0).real(), std::sqrt(19.0) / 0.8, 1e-14 * std::sqrt(19.0) / 0.8);
  EXPECT_EQ(u(0, 0).imag(), 0.0);
  a(0, 0) = cplx(-0.5, 4.0);
  lyapunovFactorContinuous(1, 2, raw(a), raw(b), raw(u), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(u(0, 0).real(), std::sqrt(19.0), 1e-14 * std::sqrt(19.0));
}

// Near the unit circle: with |a| = 1 - 2^-30, 1 - |a|^2 formed as written loses the
// digits below 2^-53 of |a|^2 (a relative error of 2^-31 in it, 2.3e-10 in U). The
// data are exact binary numbers, so U must come out within a few ulps of
// |b| / sqrt((1 - |a|)(1 + |a|)), here evaluated in long double.
TEST(LyapunovFactor, DiscreteFactorKeepsFullAccuracyNearTheUnitCircle) {
  const double r = 1.0 - std::ldexp(1.0, -30);
  for (cplx a0 : {cplx(r, 0.0), cplx(-r, 0.0), cplx(0.0, r)}) {
    SCOPED_TRACE(::testing::Message() << "a = " << a0);
    CMat a(1, 1), b(1, 1), u(1, 1);
    a(0, 0) = a0;
    b(0, 0) = cplx(3.0, 0.0);
    f_int status = -1;
    lyapunovFactorDiscrete(1, 1, raw(a), raw(b), raw(u), &status);
    ASSERT_EQ(status, 0);
    const long double rl = r;
    const double want = static_cast<double>(3.0L / std::sqrt((1.0L - rl) * (1.0L + rl)));
    EXPECT_NEAR(u(0, 0).real(), want, 4 * kEps * want);
  }
}

TEST(LyapunovFactor, NoInputsLeavesFactorUntouched) {
  for (Kind kind : {Kind::Discrete, Kind::Continuous}) {
    SCOPED_TRACE(nameOf(kind));
    Rng rng(5);
    const CMat a = stableTriangular(kind, rng, 3);
    CMat u(3, 3);
    for (auto& e : u.v) e = cplx(7.0, 7.0);
    double bStorage[2] = {0.0, 0.0};
    f_int status = 42;
    expectReleasesAll([&] { factorOf(kind)(3, 0, raw(a), bStorage, raw(u), &status); });
    EXPECT_EQ(status, 0);
    for (const cplx& e : u.v) EXPECT_EQ(e, cplx(7.0, 7.0));
  }
}

// A diagonal entry on or beyond the stability boundary stops the computation there:
// the rows before it are written and satisfy the leading rows of the equation (which
// involve only those rows of U), the later rows are not touched.
struct StatusCase {
  const char* name;
  Kind kind;
  std::vector<cplx> diagonal;
  int status;
  int stopRow;
  bool leadingRowsSolved;
};

TEST(LyapunovFactor, ReportsFirstUnstableDiagonalEntry) {
  const StatusCase cases[] = {
      {"on the unit circle first", Kind::Discrete, {cplx(0.0, 1.0), 0.5, 0.2}, 1, 0, true},
      {"on the unit circle later", Kind::Discrete, {0.5, cplx(0.0, 0.4), -1.0, 0.2}, 1, 2, true},
      {"outside after a valid row", Kind::Discrete, {0.5, 1.5}, 2, 1, true},
      {"outside, then on the circle", Kind::Discrete, {0.3, cplx(1.2, 0.5), 1.0}, 2, 1, true},
      // 1 - conj(a_00) a_11 = 0: the first row's triangular system is singular and its
      // row is meaningless, but the status still reports the entry outside the circle.
      {"singular row system", Kind::Discrete, {0.5, 2.0, 0.1}, 2, 1, false},
      {"on the imaginary axis first", Kind::Continuous, {cplx(0.0, 2.0), -1.0}, 1, 0, true},
      {"on the imaginary axis later",
       Kind::Continuous,
       {-1.0, cplx(-0.5, 3.0), cplx(-0.0, -1.0)},
       1,
       2,
       true},
      {"right half plane",
       Kind::Continuous,
       {cplx(-1.0, 1.0), -2.0, cplx(0.25, 1.0), -1.0},
       2,
       2,
       true},
      // a_11 + conj(a_00) = 0: singular row system, reported when row 1 is reached.
      {"singular row system", Kind::Continuous, {cplx(-1.0, 0.5), cplx(1.0, 0.5)}, 2, 1, false},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.kind)) + ": " + c.name);
    const int n = static_cast<int>(c.diagonal.size());
    Rng rng(77);
    const CMat a = upperTriangular(rng, n, 0.4, [&](int i) { return c.diagonal[i]; });
    CMat b = rng.complex(2, n);
    const CMat b0 = b;
    CMat u(n, n);
    f_int status = -1;
    expectReleasesAll([&] { factorOf(c.kind)(n, 2, raw(a), raw(b), raw(u), &status); });
    EXPECT_EQ(status, c.status);
    for (int j = 0; j < n; ++j)
      for (int i = c.stopRow; i < n; ++i) EXPECT_EQ(u(i, j), cplx(0.0)) << i << "," << j;
    for (int i = 0; i < c.stopRow; ++i) EXPECT_GT(u(i, i).real(), 0.0) << "row " << i;
    if (c.leadingRowsSolved) {
      const Residual res = residual(c.kind, a, u, b0);
      EXPECT_LE(leadingRowsMax(res.r, c.stopRow), 50 * n * kEps * res.scale);
    }
  }
}

TEST(ScaledIdentity, WritesExactlyTheSquare) {
  const cplx z(2.0, -3.0);
  for (int k : {0, 1, 3}) {
    SCOPED_TRACE(k);
    std::vector<cplx> out(10, cplx(9.0, 9.0));
    setScaledIdentity(k, reinterpret_cast<const double*>(&z),
                      reinterpret_cast<double*>(out.data()));
    for (int e = 0; e < 10; ++e) {
      cplx want(9.0, 9.0);
      if (e < k * k) want = (e % (k + 1) == 0) ? z : cplx(0.0);
      EXPECT_EQ(out[e], want) << "element " << e;
    }
  }
}

// A block, upper triangular but for its first subdiagonal, with entries below the
// subdiagonal holding a marker that must be neither read nor written.
TEST(Retriangularize, MakesBlockTriangularKeepingGram) {
  const double marker = 42.0;
  struct Shape {
    int ld, k;
  };
  for (Shape s : {Shape{1, 3}, Shape{2, 1}, Shape{2, 4}, Shape{4, 3}, Shape{4, 4}, Shape{3, 6},
                  Shape{6, 2}}) {
    SCOPED_TRACE("ld=" + std::to_string(s.ld) + " k=" + std::to_string(s.k));
    Rng rng(31u * s.ld + s.k);
    CMat p(s.ld, s.k);
    auto hessenberg = [](int i, int c) { return i <= c + 1; };
    for (int c = 0; c < s.k; ++c)
      for (int i = 0; i < s.ld; ++i)
        p(i, c) = hessenberg(i, c) ? cplx(rng.normal(), rng.normal()) : cplx(marker);
    auto withoutMarker = [&](CMat x) {
      for (int c = 0; c < s.k; ++c)
        for (int i = 0; i < s.ld; ++i)
          if (!hessenberg(i, c)) x(i, c) = 0.0;
      return x;
    };
    const CMat before = p;
    retriangularize(s.ld, s.k, raw(p));
    if (s.ld == 1) {
      for (size_t e = 0; e < p.v.size(); ++e) EXPECT_EQ(p.v[e], before.v[e]);
      continue;
    }
    const int rotations = std::min(s.k, s.ld - 1);
    for (int c = 0; c < s.k; ++c) {
      for (int i = 0; i < s.ld; ++i) {
        if (!hessenberg(i, c)) {
          EXPECT_EQ(p(i, c), cplx(marker));
        } else if (i == c + 1) {
          EXPECT_EQ(p(i, c), cplx(0.0)) << i << "," << c;
        }
      }
    }
    for (int i = 0; i < rotations; ++i) {
      EXPECT_EQ(p(i, i).imag(), 0.0);
      EXPECT_GE(p(i, i).real(), 0.0);
    }
    const CMat g0 = adjoint(withoutMarker(before)) * withoutMarker(before);
    const CMat g1 = adjoint(withoutMarker(p)) * withoutMarker(p);
    EXPECT_LE(frobenius(combine(g1, g0, -1.0)), 20 * s.ld * kEps * frobenius(g0));
  }
}

// The kernels keep no state: the same problems solved on several threads at once give
// the results of solving them one after another, bit for bit.
TEST(Kernels, ConcurrentCallsMatchSequentialOnes) {
  struct Problem {
    CMat ad, ac, b, x;
  };
  struct Result {
    CMat ud, uc, x;
    f_int status[3] = {-1, -1, -1};
  };
  const int n = 12;
  Rng rng(21);
  std::vector<Problem> problems;
  for (int k = 0; k < 16; ++k)
    problems.push_back({stableTriangular(Kind::Discrete, rng, n),
                        stableTriangular(Kind::Continuous, rng, n), rng.complex(4, n),
                        rng.complex(n, n)});
  auto solve = [&](const Problem& p) {
    Result r{CMat(n, n), CMat(n, n), p.x};
    CMat bd = p.b, bc = p.b;
    lyapunovFactorDiscrete(n, 4, raw(p.ad), raw(bd), raw(r.ud), &r.status[0]);
    lyapunovFactorContinuous(n, 4, raw(p.ac), raw(bc), raw(r.uc), &r.status[1]);
    solveTriangularStein(n, n, 3, raw(p.ac), raw(p.ad), raw(r.x), &r.status[2]);
    return r;
  };
  std::vector<Result> sequential;
  for (const Problem& p : problems) sequential.push_back(solve(p));
  std::vector<Result> parallel =
      runOnThreads(problems.size(), 4, [&](size_t k) { return solve(problems[k]); });
  for (size_t k = 0; k < problems.size(); ++k) {
    for (int s = 0; s < 3; ++s) EXPECT_EQ(parallel[k].status[s], sequential[k].status[s]);
    EXPECT_EQ(parallel[k].ud.v, sequential[k].ud.v) << k;
    EXPECT_EQ(parallel[k].uc.v, sequential[k].uc.v) << k;
    EXPECT_EQ(parallel[k].x.v, sequential[k].x.v) << k;
  }
}

}  // namespace
