// The figures of each zero from the system pencil's null vectors (check/zero_vectors.h):
// residuals against the singular value decomposition, directions against their
// definition, error bounds against the true errors of systems whose zeros are exact.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "balancing.h"
#include "pencil_residual.h"
#include "support.h"
#include "zero_vectors.h"

namespace {
using namespace testing_support;

check::Matrix toCheck(const CMat& x) { return {x.rows, x.cols, x.v}; }

const check::Lapack& lapack() {
  static const check::Lapack l = [] {
    std::string why;
    check::Lapack found = check::findLapack(&why);
    EXPECT_NE(found.zgesvd, nullptr) << why;
    return found;
  }();
  return l;
}

double frobenius(const CMat& x) {
  double s = 0.0;
  for (const cplx& e : x.v) s += std::norm(e);
  return std::sqrt(s);
}

struct Shape {
  int n, m, p;
  bool zeroD;
};

struct Family {
  const char* name;
  bool complex, descriptor;
};

const Family kFamilies[] = {
    {"RealStandard", false, false},
    {"RealDescriptor", false, true},
    {"ComplexStandard", true, false},
};

// Square shapes take the reduced pencil, the others the decomposition per zero.
const Shape kShapes[] = {{1, 1, 1, false}, {5, 1, 1, true},  {9, 2, 2, false},
                         {14, 3, 3, true}, {20, 2, 2, false}, {8, 1, 3, false},
                         {8, 3, 1, false}};

struct Random {
  CMat a, b, c, d, e;
};

Random randomSystem(const Family& f, const Shape& s, Rng& rng) {
  auto draw = [&](int r, int c) { return f.complex ? rng.complex(r, c) : toComplex(rng.real(r, c)); };
  Random x{draw(s.n, s.n), draw(s.n, s.m), draw(s.p, s.n), s.zeroD ? CMat(s.p, s.m) : draw(s.p, s.m),
           f.descriptor ? toComplex(rng.real(s.n, s.n)) : CMat()};
  return x;
}

ZerosResult zerosOfRandom(const Family& f, const Random& x) {
  if (f.complex) return computeZeros(x.a, x.b, x.c, x.d, static_cast<CMat*>(nullptr), 0.0);
  RMat er = realPart(x.e);
  return computeZeros(realPart(x.a), realPart(x.b), realPart(x.c), realPart(x.d),
                      f.descriptor ? &er : nullptr, 0.0);
}

TEST(ZeroVectors, ResidualsAgreeWithTheSingularValueDecomposition) {
  Rng rng(71);
  int compared = 0, aboveRounding = 0;
  double worst = 0.0;
  for (const Family& f : kFamilies)
    for (const Shape& s : kShapes)
      for (int rep = 0; rep < 3; ++rep) {
        const Random x = randomSystem(f, s, rng);
        const ZerosResult r = zerosOfRandom(f, x);
        // The zeros and points that are not zeros, whose residuals lie far above rounding.
        std::vector<cplx> points = r.zeros;
        for (int k = 0; k < 4; ++k) points.push_back(cplx(rng.normal(), rng.normal() * (k % 2)));
        const check::System sys{toCheck(x.a), toCheck(x.b), toCheck(x.c), toCheck(x.d),
                                toCheck(x.e)};
        const std::vector<double> svd = check::pencilResiduals(sys, points, r.rank, lapack().zgesvd);
        const check::ZeroFigures fig = check::zeroFigures(sys, points, r.rank, lapack(), false);
        ASSERT_EQ(fig.residuals.size(), points.size());
        const int size = s.n + std::max(s.m, s.p);
        const double rounding = 100.0 * size * DBL_EPSILON;
        for (size_t k = 0; k < points.size(); ++k) {
          ++compared;
          if (svd[k] > rounding) {
            ++aboveRounding;
            const double relative = std::fabs(fig.residuals[k] / svd[k] - 1.0);
            worst = std::max(worst, relative);
            EXPECT_LE(relative, 0.01) << f.name << " n=" << s.n << " m=" << s.m << " p=" << s.p
                                      << " at " << points[k] << ": " << fig.residuals[k]
                                      << " against " << svd[k];
          } else {
            EXPECT_LE(fig.residuals[k], rounding)
                << f.name << " n=" << s.n << " at " << points[k] << " against " << svd[k];
          }
        }
      }
  std::printf("compared %d residuals, %d above rounding; worst relative difference %.2g\n",
              compared, aboveRounding, worst);
  EXPECT_GT(aboveRounding, 100);
  EXPECT_GT(compared, aboveRounding + 100);
}

TEST(ZeroVectors, DirectionsSatisfyTheDefinition) {
  Rng rng(72);
  int checked = 0;
  for (const Family& f : kFamilies)
    for (const Shape& s : kShapes)
      for (int rep = 0; rep < 2; ++rep) {
        const Random x = randomSystem(f, s, rng);
        const ZerosResult r = zerosOfRandom(f, x);
        const check::System sys{toCheck(x.a), toCheck(x.b), toCheck(x.c), toCheck(x.d),
                                toCheck(x.e)};
        const check::ZeroFigures fig = check::zeroFigures(sys, r.zeros, r.rank, lapack(), true);
        ASSERT_EQ(fig.directions.size(), r.zeros.size());
        for (size_t k = 0; k < r.zeros.size(); ++k) {
          const cplx z = r.zeros[k];
          const std::vector<cplx>& v = fig.directions[k];
          ASSERT_EQ(v.size(), static_cast<size_t>(s.n + s.m));
          double norm = 0.0;
          for (const cplx& e : v) norm += std::norm(e);
          EXPECT_NEAR(norm, 1.0, 1e-12);
          // (A - zE) x + B u and C x + D u, against the size of the pencil's entries.
          std::vector<cplx> top(s.n, 0.0), bottom(s.p, 0.0);
          for (int j = 0; j < s.n; ++j) {
            for (int i = 0; i < s.n; ++i)
              top[i] += (x.a(i, j) - z * (f.descriptor ? x.e(i, j) : cplx(i == j))) * v[j];
            for (int i = 0; i < s.p; ++i) bottom[i] += x.c(i, j) * v[j];
          }
          for (int j = 0; j < s.m; ++j) {
            for (int i = 0; i < s.n; ++i) top[i] += x.b(i, j) * v[s.n + j];
            for (int i = 0; i < s.p; ++i) bottom[i] += x.d(i, j) * v[s.n + j];
          }
          double residual = 0.0;
          for (const cplx& e : top) residual += std::norm(e);
          for (const cplx& e : bottom) residual += std::norm(e);
          const double scale = frobenius(x.a) + std::abs(z) * (f.descriptor ? frobenius(x.e) : 1.0) +
                               frobenius(x.b) + frobenius(x.c) + frobenius(x.d);
          EXPECT_LE(std::sqrt(residual), 1e3 * (s.n + s.m) * DBL_EPSILON * scale)
              << f.name << " n=" << s.n << " m=" << s.m << " p=" << s.p << " zero " << z;
          ++checked;
        }
      }
  std::printf("checked %d directions\n", checked);
  EXPECT_GT(checked, 200);
}

// A SISO companion form's null vector at a zero z is (1, z, ..., z^(n-1); den(z)), and a
// real system's conjugate zeros have conjugate directions.
TEST(ZeroVectors, CompanionFormDirectionsAreKnownInClosedForm) {
  const std::vector<cplx> poles{-1.0, -2.0, cplx(-1.0, 3.0), cplx(-1.0, -3.0), -5.0};
  const std::vector<cplx> zeros{cplx(0.5, 2.0), cplx(0.5, -2.0), -3.0, 4.0};
  const Siso s = companionSystem(poles, zeros, 2.0);
  const check::System sys{toCheck(s.a), toCheck(s.b), toCheck(s.c), toCheck(s.d), {}};
  const check::ZeroFigures fig = check::zeroFigures(sys, zeros, 1, lapack(), true);
  ASSERT_EQ(fig.directions.size(), zeros.size());
  const std::vector<cplx> den = polyFromRoots(poles);
  for (size_t k = 0; k < zeros.size(); ++k) {
    const cplx z = zeros[k];
    std::vector<cplx> want(6);
    for (int i = 0; i < 5; ++i) want[i] = std::pow(z, i);
    for (size_t j = 0; j < den.size(); ++j) want[5] += den[j] * std::pow(z, static_cast<int>(j));
    double wantNorm = 0.0;
    for (const cplx& e : want) wantNorm += std::norm(e);
    cplx inner = 0.0;
    for (int i = 0; i < 6; ++i) inner += std::conj(want[i]) * fig.directions[k][i];
    // |<want, v>| = |want| |v| for parallel vectors, |v| = 1.
    EXPECT_NEAR(std::abs(inner) / std::sqrt(wantNorm), 1.0, 1e-12) << "zero " << z;
  }
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(fig.directions[1][i], std::conj(fig.directions[0][i])) << "entry " << i;
}

// ---- Systems whose zeros are exact ---------------------------------------------------

using Int = std::int64_t;
using IMat = Mat<Int>;

IMat times(const IMat& x, const IMat& y) {
  IMat z(x.rows, y.cols);
  for (int j = 0; j < y.cols; ++j)
    for (int k = 0; k < x.cols; ++k)
      for (int i = 0; i < x.rows; ++i) z(i, j) += x(i, k) * y(k, j);
  return z;
}

// A unimodular integer matrix T = L U and its integer inverse, with entries of L and U
// below and above the diagonal drawn from [-spread, spread]: larger spreads give larger
// condition numbers (about 1e2 to 1e6 for the sizes here).
struct Unimodular {
  IMat t, inverse;
};
Unimodular unimodular(int n, int spread, Rng& rng) {
  IMat l(n, n), u(n, n), li(n, n), ui(n, n);
  auto draw = [&] { return static_cast<Int>(std::lround(rng.uniform(-spread - 0.49, spread + 0.49))); };
  for (int i = 0; i < n; ++i) {
    l(i, i) = u(i, i) = 1;
    for (int j = 0; j < i; ++j) {
      l(i, j) = draw();
      u(j, i) = draw();
    }
  }
  // Inverses of unit triangular matrices by substitution, exact in integers.
  for (int j = 0; j < n; ++j) {
    li(j, j) = ui(j, j) = 1;
    for (int i = j + 1; i < n; ++i) {
      Int s = 0;
      for (int k = j; k < i; ++k) s += l(i, k) * li(k, j);
      li(i, j) = -s;
    }
    for (int i = j - 1; i >= 0; --i) {
      Int s = 0;
      for (int k = i + 1; k <= j; ++k) s += u(i, k) * ui(k, j);
      ui(i, j) = -s;
    }
  }
  return {times(l, u), times(ui, li)};
}

CMat toCMat(const IMat& x) {
  CMat y(x.rows, x.cols);
  for (size_t k = 0; k < x.v.size(); ++k) y.v[k] = static_cast<double>(x.v[k]);
  return y;
}

// Integer polynomial coefficients (constant first) of prod (s - r) for integer roots:
// polyFromRoots's, exact in doubles at these degrees and sizes.
std::vector<Int> integerPoly(const std::vector<int>& roots) {
  const std::vector<cplx> r(roots.begin(), roots.end());
  std::vector<Int> c;
  for (const cplx& x : polyFromRoots(r)) c.push_back(static_cast<Int>(std::llround(x.real())));
  return c;
}

struct ExactSystem {
  std::string name;
  IMat a, b, c, d, e;  // e empty: standard
  std::vector<cplx> zeros;
};

// SISO companion blocks of the given poles and zeros (one block per pair), stacked
// block-diagonally, D = 0: its zeros are the union of the blocks' numerator roots.
ExactSystem companionBlocks(const std::vector<std::pair<std::vector<int>, std::vector<int>>>& blocks) {
  int n = 0;
  for (const auto& b : blocks) n += static_cast<int>(b.first.size());
  const int m = static_cast<int>(blocks.size());
  ExactSystem s{"", IMat(n, n), IMat(n, m), IMat(m, n), IMat(m, m), IMat(), {}};
  int at = 0;
  for (int k = 0; k < m; ++k) {
    const std::vector<Int> den = integerPoly(blocks[k].first), num = integerPoly(blocks[k].second);
    const int nk = static_cast<int>(blocks[k].first.size());
    for (int i = 0; i + 1 < nk; ++i) s.a(at + i, at + i + 1) = 1;
    for (int j = 0; j < nk; ++j) s.a(at + nk - 1, at + j) = -den[j];
    s.b(at + nk - 1, k) = 1;
    for (size_t j = 0; j < num.size(); ++j) s.c(k, at + static_cast<int>(j)) = num[j];
    for (int z : blocks[k].second) s.zeros.push_back(static_cast<double>(z));
    at += nk;
  }
  return s;
}

// (T A T^-1, T B, C T^-1, D), and for a descriptor form (W T A T^-1, W, W T B, C T^-1):
// the zeros do not change and every entry stays an integer.
ExactSystem mixed(ExactSystem s, const Unimodular& t, const Unimodular* w) {
  s.a = times(times(t.t, s.a), t.inverse);
  s.b = times(t.t, s.b);
  s.c = times(s.c, t.inverse);
  if (w) {
    s.a = times(w->t, s.a);
    s.b = times(w->t, s.b);
    s.e = w->t;
  }
  return s;
}

std::vector<ExactSystem> exactSet() {
  Rng rng(73);
  using Blocks = std::vector<std::pair<std::vector<int>, std::vector<int>>>;
  const Blocks shapes[] = {
      {{{-1, -2, -3}, {1}}},
      {{{-1, -2, -4, -5}, {-3, 2}}},
      {{{-1, -2, -3, -4, -5, -6}, {1, 2, 3}}},
      {{{-2, -3, -5}, {4, -1}}, {{-1, -4}, {3}}},
      {{{-1, -2, -3, -4}, {2, 5, -6}}, {{-3, -5, -7}, {1, -2}}},
      {{{-1, -3, -4, -5}, {-2}}},  // the second example's transfer function
  };
  std::vector<ExactSystem> set;
  int index = 0;
  for (const Blocks& b : shapes) {
    for (int spread : {0, 1, 3, 5}) {
      for (bool descriptor : {false, true}) {
        ExactSystem s = companionBlocks(b);
        const int n = s.a.rows;
        const Unimodular t = unimodular(n, spread, rng);
        const Unimodular w = unimodular(n, 1, rng);
        s = mixed(s, t, descriptor ? &w : nullptr);
        s.name = "shape " + std::to_string(index) + " spread " + std::to_string(spread) +
                 (descriptor ? " descriptor" : "");
        set.push_back(s);
      }
    }
    ++index;
  }
  return set;
}

// The true error of each computed zero: the distance to the exact zero it is matched to,
// the closest remaining pair of an exact and a computed zero matched first; -1 for a
// computed zero left over.
std::vector<double> trueErrors(const std::vector<cplx>& got, const std::vector<cplx>& exact) {
  std::vector<double> error(got.size(), -1.0);
  std::vector<bool> taken(exact.size(), false);
  for (size_t round = 0; round < std::min(got.size(), exact.size()); ++round) {
    size_t bestGot = 0, bestExact = 0;
    double best = INFINITY;
    for (size_t k = 0; k < got.size(); ++k)
      for (size_t j = 0; j < exact.size(); ++j)
        if (error[k] < 0 && !taken[j] && std::abs(got[k] - exact[j]) < best) {
          best = std::abs(got[k] - exact[j]);
          bestGot = k;
          bestExact = j;
        }
    error[bestGot] = best;
    taken[bestExact] = true;
  }
  return error;
}

TEST(ZeroVectors, ErrorBoundsCoverTheTrueErrorsAndMarkNoDeterminedZero) {
  int compared = 0, extra = 0;
  double tightest = INFINITY, loosest = 0.0;
  for (const ExactSystem& s : exactSet()) {
    const CMat a = toCMat(s.a), b = toCMat(s.b), c = toCMat(s.c), d = toCMat(s.d), e = toCMat(s.e);
    const RMat er = realPart(e);
    const ZerosResult r = computeZeros(realPart(a), realPart(b), realPart(c), realPart(d),
                                       s.e.rows ? &er : nullptr, 0.0);
    // The module may add spurious zeros (an infinite zero pushed to a large finite
    // value by rounding); it must not lose any.
    ASSERT_GE(r.zeros.size(), s.zeros.size()) << s.name;
    const check::System sys{toCheck(a), toCheck(b), toCheck(c), toCheck(d), toCheck(e)};
    const check::ZeroFigures fig = check::zeroFigures(sys, r.zeros, r.rank, lapack(), false);
    const std::vector<double> error = trueErrors(r.zeros, s.zeros);
    for (size_t k = 0; k < r.zeros.size(); ++k) {
      const cplx z = r.zeros[k];
      const bool marked = check::errorMarksUncertain(fig.errors[k], z);
      if (error[k] < 0) {
        ++extra;
        EXPECT_TRUE(marked) << s.name << " spurious zero " << z << " bound " << fig.errors[k];
        continue;
      }
      ++compared;
      EXPECT_LE(error[k], fig.errors[k]) << s.name << " zero " << z;
      // Every zero here is simple and determined by the data; one the module computed
      // to a thousandth of its size must not be marked.
      if (error[k] <= 1e-3 * std::max(1.0, std::abs(z))) {
        EXPECT_FALSE(marked) << s.name << " zero " << z << " error " << error[k] << " bound "
                             << fig.errors[k];
      }
      if (error[k] > 0) {
        tightest = std::min(tightest, fig.errors[k] / error[k]);
        loosest = std::max(loosest, fig.errors[k] / error[k]);
      }
    }
  }
  std::printf("compared %d zeros (and %d spurious ones); bound / true error from %.3g to %.3g\n",
              compared, extra, tightest, loosest);
  EXPECT_GT(compared, 100);
}

// The companion form of (s-1)...(s-9) / (s+1)...(s+10) with its integer coefficients. As
// reduced without balancing, the zeros come out as below: seven of them wrong (the data
// determine them to about 1e-7), all with residuals of rounding size. The bound of the
// coordinates they were computed in marks those seven; in the coordinates the module
// balances this system in, where a reduction gets them right, the exact zeros are not
// marked and their bounds are small (the data determine them to about 1e-7 relative
// under relative changes of 1e-12, so under rounding to some 1e-11).
TEST(ZeroVectors, MarksTheWrongZerosOfAnUnbalancedCompanionForm) {
  const double den[] = {-3628800, -10628640, -12753576, -8409500, -3416930,
                        -902055,  -157773,   -18150,    -1320,    -55};
  const double num[] = {-362880, 1026576, -1172700, 723680, -269325, 63273, -9450, 870, -45, 1};
  CMat a(10, 10), b(10, 1), c(1, 10), d(1, 1);
  for (int i = 0; i < 9; ++i) a(i, i + 1) = 1.0;
  for (int j = 0; j < 10; ++j) {
    a(9, j) = den[j];
    c(0, j) = num[j];
  }
  b(9, 0) = 1.0;
  const check::System sys{toCheck(a), toCheck(b), toCheck(c), toCheck(d), {}};
  ASSERT_FALSE(check::moduleCoordinates(sys, lapack()).right.empty());
  const std::vector<cplx> unbalanced{9.9418464179943165,
                                     cplx(7.5834717314405733, 1.7456396626814228),
                                     cplx(7.5834717314405733, -1.7456396626814228),
                                     cplx(5.0291075887870695, 0.93236652232071737),
                                     cplx(5.0291075887870695, -0.93236652232071737),
                                     3.8233291915039245,
                                     3.0132620990486809,
                                     1.9998601635075401,
                                     1.0000005622274566};
  const check::ZeroFigures given = check::zeroFigures(sys, unbalanced, 1, lapack(), false,
                                                      check::StateScaling::kAsGiven);
  ASSERT_EQ(given.errors.size(), 9u);
  for (size_t k = 0; k < 9; ++k)
    EXPECT_EQ(check::errorMarksUncertain(given.errors[k], unbalanced[k]), k < 7)
        << "zero " << unbalanced[k] << " bound " << given.errors[k];
  std::vector<cplx> exact;
  for (int k = 1; k <= 9; ++k) exact.push_back(static_cast<double>(k));
  const check::ZeroFigures balanced = check::zeroFigures(sys, exact, 1, lapack(), false);
  ASSERT_EQ(balanced.errors.size(), 9u);
  for (size_t k = 0; k < 9; ++k) {
    // Well inside the mark (a tenth of |z|) and above what rounding alone moves them.
    EXPECT_LT(balanced.errors[k], 1e-6 * std::abs(exact[k])) << "zero " << exact[k];
    EXPECT_GT(balanced.errors[k], 1e-15 * std::abs(exact[k])) << "zero " << exact[k];
  }
}

// Companion forms of integer polynomials of degree up to 12 (tf2ss's layout: ones on the
// superdiagonal, the denominator's coefficients in the last row), whose exact zeros the
// data determine: at the exact zeros and at points moved off them by a known relative
// 1e-9, the bound covers the distance and marks none. (In the given coordinates the
// vectors' rounding would swamp their small entries and the bound with them; the check
// takes them from the balanced coordinates.)
TEST(ZeroVectors, CompanionFormsOfDegreeUpToTwelveKeepTheirZerosUnmarked) {
  struct Case {
    std::vector<int> zeros, poles;
  };
  auto range = [](int from, int to, int sign) {
    std::vector<int> r;
    for (int k = from; k <= to; ++k) r.push_back(sign * k);
    return r;
  };
  std::vector<int> mixed = range(1, 6, 1), negative = range(1, 6, -1);
  mixed.insert(mixed.end(), negative.begin(), negative.end());
  const Case cases[] = {{range(1, 9, 1), range(1, 10, -1)},
                        {range(1, 12, 1), range(1, 13, -1)},
                        {mixed, range(1, 13, -1)},
                        {{-3, 2, 7, -11}, {-1, -2, -4, -5, -8, -9}}};
  int compared = 0;
  for (const Case& c : cases) {
    const std::vector<Int> den = integerPoly(c.poles), num = integerPoly(c.zeros);
    const int n = static_cast<int>(c.poles.size());
    CMat a(n, n), b(n, 1), cc(1, n), d(1, 1);
    for (int i = 0; i + 1 < n; ++i) a(i, i + 1) = 1.0;
    for (int j = 0; j < n; ++j) a(n - 1, j) = -static_cast<double>(den[j]);
    b(n - 1, 0) = 1.0;
    for (size_t j = 0; j < num.size(); ++j) cc(0, static_cast<int>(j)) = static_cast<double>(num[j]);
    const check::System sys{toCheck(a), toCheck(b), toCheck(cc), toCheck(d), {}};
    std::vector<cplx> points;
    for (int z : c.zeros) points.push_back(static_cast<double>(z));
    for (int z : c.zeros) points.push_back(z * (1.0 + 1e-9));
    const check::ZeroFigures fig = check::zeroFigures(sys, points, 1, lapack(), false);
    ASSERT_EQ(fig.errors.size(), points.size());
    for (size_t k = 0; k < points.size(); ++k) {
      ++compared;
      const double moved = k < c.zeros.size() ? 0.0 : 1e-9 * std::abs(points[k]);
      EXPECT_LE(moved, fig.errors[k]) << "degree " << n << " at " << points[k];
      EXPECT_FALSE(check::errorMarksUncertain(fig.errors[k], points[k]))
          << "degree " << n << " at " << points[k] << " bound " << fig.errors[k];
    }
  }
  EXPECT_EQ(compared, 2 * (9 + 12 + 12 + 4));
}

}  // namespace
// The check measures in the state coordinates the module reduces in: its decision and
// factors are the module's own (balanceSystemCopies with the routines the module links,
// linked here too), also where a rule of its own would decide otherwise. The first two systems are
// ones where the ratio of the 1-norms of [A B; C 0] before and after a power-of-two
// balancing and tb01id's reduction of ||[A; C]||_1 fall on different sides of the
// threshold: the module balances the first and not the second.
TEST(ZeroVectors, MeasuresInTheModulesStateCoordinates) {
  auto rows = [](int r, int c, std::vector<double> v) {
    CMat x(r, c);
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < c; ++j) x(i, j) = v[static_cast<size_t>(i) * c + j];
    return x;
  };
  struct Case {
    const char* name;
    CMat a, b, c, d, e;
    int expectBalanced;  // -1: whatever the module decides
  };
  const CMat a3 = rows(3, 3, {6, 288, -6, 0, 3, 0.25, -1, -80, -8});
  const CMat b3 = rows(3, 2, {-1024, 384, -28, -24, 128, -64});
  const CMat c3 = rows(1, 3, {-0.0703125, -0.75, 0.125});
  const CMat a5 = rows(5, 5, {-7, -288, 448, 64, 4, -0.15625, -5, -14, -2, -0.0625, -0.109375,
                              -1.5, -4, 1, -0.03125, 0.375, 12, 12, -9, -0.4375, 3, 96, 320,
                              112, 9});
  const CMat b5 = rows(5, 2, {-320, -64, 6, 8, -2, -7, -20, -32, -512, 576});
  const CMat c5 = rows(2, 5, {-0.125, 4, 6, -1.25, -0.046875, -0.0625, -2.5, -9, 1.25, 0.0625});
  CMat e3 = identity<cplx>(3);
  e3(0, 1) = 64.0;
  CMat a3i = a3;
  for (cplx& x : a3i.v) x *= cplx(1.0, 1.0);
  const Case cases[] = {
      {"balanced by the module only", a3, b3, c3, CMat(1, 2), CMat(), 1},
      {"balanced by the old rule only", a5, b5, c5, CMat(2, 2), CMat(), 0},
      {"descriptor", a3, b3, c3, CMat(1, 2), e3, -1},
      {"complex", a3i, b3, c3, CMat(1, 2), CMat(), -1},
  };
  int balancedCount = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int n = k.a.rows, m = k.b.cols, p = k.c.rows;
    const bool complex = k.name == std::string("complex"), descriptor = !k.e.v.empty();
    const check::System sys{toCheck(k.a), toCheck(k.b), toCheck(k.c), toCheck(k.d), toCheck(k.e)};
    const check::StateCoordinates got = check::moduleCoordinates(sys, lapack());
    auto copy = [complex](const CMat& x) {
      std::vector<double> y;
      for (const cplx& v : x.v) {
        y.push_back(v.real());
        if (complex) y.push_back(v.imag());
      }
      return y;
    };
    std::vector<double> a = copy(k.a), b = copy(k.b), c = copy(k.c), d = copy(k.d), e = copy(k.e);
    std::vector<double> work(balanceWorkDoubles(n, m, p, complex, descriptor)), left(n), right(n);
    const CoordinateChange module = balanceSystemCopies(
        {&FNAME(dlange), &FNAME(zlange), &FNAME(tb01id), &FNAME(tb01iz), &FNAME(tg01ad)},
        {n, m, p, complex, a.data(), b.data(), c.data(), d.data(), descriptor ? e.data() : nullptr},
        work.data(), left.data(), right.data());
    if (k.expectBalanced >= 0) {
      EXPECT_EQ(module.statesBalanced, k.expectBalanced == 1);
    }
    ASSERT_EQ(!got.right.empty(), module.statesBalanced);
    if (!module.statesBalanced) continue;
    ++balancedCount;
    ASSERT_EQ(got.left.size(), static_cast<size_t>(n));
    ASSERT_EQ(got.right.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(got.left[i], left[i]) << i;
      EXPECT_EQ(got.right[i], right[i]) << i;
    }
  }
  EXPECT_GE(balancedCount, 1);
}
