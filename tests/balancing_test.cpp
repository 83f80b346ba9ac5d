// Balance factors of B, C and D, and the descriptor scale, also at magnitudes where the
// closed form overflows or underflows.
#include <cfloat>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "balancing.h"
#include "library_calls.h"
#include "support.h"

namespace {
using namespace testing_support;

struct FactorCase {
  const char* name;
  double a, b, c, d;
  double scaleB, scaleC, scaleD;
};

const FactorCase kFactors[] = {
    {"BZero", 5.0, 0.0, 2.0, 4.0, 1.0, 2.5, 1.25},
    {"AllZero", 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0},
    {"CZeroDZero", 3.0, 6.0, 0.0, 0.0, 0.5, 1.0, 1.0},
    {"UnitNormsNoD", 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.0},
    {"UnequalNormsNoD", 3.0, 4.0, 1.0, 0.0, 0.75, 3.0, 2.25},
};

void PrintTo(const FactorCase& c, std::ostream* os) { *os << c.name; }

class Factors : public ::testing::TestWithParam<FactorCase> {};

TEST_P(Factors, MatchTheClosedForm) {
  const FactorCase& f = GetParam();
  BalanceFactors got;
  computeBalanceFactors(&got.scaleB, &got.scaleC, &got.scaleD, f.a, f.b, f.c, f.d);
  EXPECT_EQ(got.scaleB, f.scaleB);
  EXPECT_EQ(got.scaleC, f.scaleC);
  EXPECT_EQ(got.scaleD, f.scaleD);
}

INSTANTIATE_TEST_SUITE_P(Balancing, Factors, ::testing::ValuesIn(kFactors),
                         [](const auto& info) { return std::string(info.param.name); });

// What the factors are for, over ordinary inputs: every factor finite and positive; with
// B and C both nonzero, D scaled by the product of their factors (the zeros stay), the
// scaled B and C of equal norm, and the norms of a row's (or column's) two scaled blocks
// summing to a; with B or C zero, each nonzero block scaled to the norm a on its own.
TEST(Balancing, OrdinaryInputsBalanceTheBlocksAgainstA) {
  Rng rng(11);
  const double tol = 8 * DBL_EPSILON;
  for (int k = 0; k < 2000; ++k) {
    const double a = 1.0 + std::exp(rng.uniform(-5, 40));
    double b = std::exp(rng.uniform(-40, 40)), c = std::exp(rng.uniform(-40, 40));
    const double d = k % 5 == 0 ? 0.0 : std::exp(rng.uniform(-40, 40));
    if (k % 7 == 0) b = 0.0;
    if (k % 11 == 0) c = 0.0;
    BalanceFactors f;
    computeBalanceFactors(&f.scaleB, &f.scaleC, &f.scaleD, a, b, c, d);
    SCOPED_TRACE(::testing::Message() << "a=" << a << " b=" << b << " c=" << c << " d=" << d);
    for (double s : {f.scaleB, f.scaleC, f.scaleD}) {
      ASSERT_TRUE(std::isfinite(s));
      ASSERT_GT(s, 0.0);
    }
    if (b > 0 && c > 0) {
      ASSERT_NEAR(f.scaleD / (f.scaleB * f.scaleC), 1.0, tol);
      const double nb = f.scaleB * b, nc = f.scaleC * c, nd = f.scaleD * d;
      ASSERT_NEAR(nb / nc, 1.0, tol);
      ASSERT_NEAR((nb + nd) / a, 1.0, tol);
    } else {
      // A zero block keeps the factor 1.
      for (auto [norm, factor] : {std::pair{b, f.scaleB}, {c, f.scaleC}, {d, f.scaleD}}) {
        if (norm > 0) {
          ASSERT_NEAR(factor * norm / a, 1.0, tol);
        } else {
          ASSERT_EQ(factor, 1.0);
        }
      }
    }
  }
}

TEST(Balancing, ExtremeInputsGiveFiniteFactorsWhoseProductScalesD) {
  const double big = DBL_MAX, sub = 4.9e-324;
  const double values[] = {0.0, sub,  1e-300, 1e-200, 1e-150, 1e-20,
                           1.0, 1e20, 1e150,  1e200,  1e300,  big};
  const double aValues[] = {1.0, 2.0, 1e100, 1e200, 1e300, big};
  for (double a : aValues)
    for (double b : values)
      for (double c : values)
        for (double d : values) {
          BalanceFactors f;
          computeBalanceFactors(&f.scaleB, &f.scaleC, &f.scaleD, a, b, c, d);
          SCOPED_TRACE(::testing::Message() << "a=" << a << " b=" << b << " c=" << c << " d=" << d);
          for (double s : {f.scaleB, f.scaleC, f.scaleD}) {
            ASSERT_TRUE(std::isfinite(s));
            ASSERT_GE(s, DBL_MIN);
          }
          // The zeros stay unchanged only if D is scaled by the product of the B and C factors.
          if (b > 0 && c > 0 && d > 0) {
            ASSERT_NEAR(f.scaleD / (f.scaleB * f.scaleC), 1.0, 4 * DBL_EPSILON);
          }
        }
}

TEST(Balancing, DescriptorScaleStaysFinite) {
  EXPECT_EQ(computeDescriptorScale(6.0, 3.0), 2.0);
  EXPECT_EQ(computeDescriptorScale(1.0, 4.0), 0.25);
  for (double normE : {4.9e-324, 1e-310, 1e-300}) {
    const double s = computeDescriptorScale(1e300, normE);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_GE(s, DBL_MIN);
  }
  EXPECT_GE(computeDescriptorScale(1.0, DBL_MAX), DBL_MIN);
}

// The power of two a system is divided by before the reduction: none inside
// [2^-32, 2^32] (measured on A, or on all blocks when A is zero), else the one that brings
// that entry into [0.5, 1), kept within 2^600 of every nonzero block.
TEST(Balancing, PrescaleExponent) {
  const double x = std::ldexp(1.0, 1);  // an entry of 2: exponent 2
  struct Case {
    double a, b, c, d;
    int e;
  } cases[] = {
      {1.0, 1e300, 1e-300, 0.0, 0},                    // A inside the range: untouched
      {std::ldexp(1.0, 32), 1.0, 1.0, 1.0, 0},         // the range's ends belong to it
      {std::ldexp(1.0, -32), 1.0, 1.0, 1.0, 0},        //
      {std::ldexp(0.75, -40), 1.0, 1.0, 0.0, -40},     // brought into [0.5, 1)
      {std::ldexp(1.0, 100), x, x, x, 101},            //
      {0.0, std::ldexp(1.0, 50), 0.0, 1.0, 51},        // A zero: the largest block
      {0.0, 1.0, 1.0, 1.0, 0},                         //
      {std::ldexp(1.0, -1000), x, 0.0, 0.0, 2 - 600},  // B must not overflow
      {std::ldexp(1.0, 1000), std::ldexp(1.0, -1000), x, x, 1001 - 600},  // the largest wins
      {0.0, 0.0, 0.0, 0.0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(prescaleExponent(c.a, c.b, c.c, c.d), c.e) << c.a << " " << c.b << " " << c.c;
}

// A real standard system's state balancing, tried on the copy of A itself (the copies
// naming the A they were made from) or on a trial copy in the work: the same decision,
// factors and copies to the last bit, whether the factors are taken or not and whether
// the system was prescaled or not.
TEST(Balancing, TrialOnTheCopyOfAMatchesTheTrialCopy) {
  struct Case {
    const char* name;
    std::vector<double> a, b, c;  // column-major, n x n, n x m, p x n
    double scale;                 // applied to A, B and C (powers of two: a prescaled system)
  };
  // Badly scaled: an even system in the state coordinates diag(2^(6i)), which the
  // balancing takes; the even system itself, which it leaves; both also far outside
  // the prescaling range; and the badly scaled one without C.
  std::mt19937 rng(7);
  std::normal_distribution<double> normal;
  auto random = [&](std::size_t count) {
    std::vector<double> x(count);
    for (double& v : x) v = normal(rng);
    return x;
  };
  const int n = 6, m = 2, p = 3;
  const std::vector<double> evenA = random(n * n), evenB = random(n * m), evenC = random(p * n);
  std::vector<double> badA = evenA, badB = evenB, badC = evenC;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) badA[i + j * n] = std::ldexp(badA[i + j * n], 6 * (j - i));
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) badB[i + j * n] = std::ldexp(badB[i + j * n], -6 * i);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < p; ++i) badC[i + j * p] = std::ldexp(badC[i + j * p], 6 * j);
  const Case cases[] = {
      {"badly scaled", badA, badB, badC, 1.0},
      {"badly scaled, prescaled", badA, badB, badC, std::ldexp(1.0, 80)},
      {"even", evenA, evenB, evenC, 1.0},
      {"even, prescaled", evenA, evenB, evenC, std::ldexp(1.0, -70)},
      {"badly scaled, no C", badA, badB, std::vector<double>(p * n, 0.0), 1.0},
  };
  int taken = 0, left = 0, prescaled = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<double> given = k.a, b0 = k.b, c0 = k.c, d0(static_cast<std::size_t>(p) * m, 0.0);
    for (std::vector<double>* x : {&given, &b0, &c0, &d0})
      for (double& v : *x) v *= k.scale;
    struct Run {
      std::vector<double> a, b, c, d, left, right;
      CoordinateChange change;
    };
    auto run = [&](bool inPlace) {
      Run r{given, b0, c0, d0, std::vector<double>(n), std::vector<double>(n), {}};
      std::vector<double> work(balanceWorkDoubles(n, m, p, false, false, inPlace));
      SystemCopies s{n, m, p, false, r.a.data(), r.b.data(), r.c.data(), r.d.data(), nullptr};
      if (inPlace) s.aGiven = given.data();
      r.change = balanceSystemCopies(slicot::balanceRoutines(), s, work.data(), r.left.data(),
                                     r.right.data());
      return r;
    };
    const Run copy = run(false), inPlace = run(true);
    EXPECT_EQ(inPlace.change.exponent, copy.change.exponent);
    EXPECT_EQ(inPlace.change.aBound, copy.change.aBound);
    EXPECT_EQ(inPlace.change.statesBalanced, copy.change.statesBalanced);
    EXPECT_EQ(inPlace.a, copy.a);
    EXPECT_EQ(inPlace.b, copy.b);
    EXPECT_EQ(inPlace.c, copy.c);
    EXPECT_EQ(inPlace.d, copy.d);
    EXPECT_EQ(inPlace.left, copy.left);
    EXPECT_EQ(inPlace.right, copy.right);
    (copy.change.statesBalanced ? taken : left) += 1;
    if (copy.change.exponent != 0) ++prescaled;
  }
  // Both outcomes of the trial, with and without the prescaling, were compared.
  EXPECT_GE(taken, 2);
  EXPECT_GE(left, 2);
  EXPECT_EQ(prescaled, 2);
}

// The state balancing leaves tb01id out only where the routine could not have found
// the gain that would make its factors taken: for systems of every size and degree of
// bad scaling, each left out is given to tb01id here, whose reduction must stay within
// kStateBalanceGain (in fact within half of it, the margin the bound keeps).
int tb01idCalls = 0;
void countedTb01id(const char* job, const f_int* n, const f_int* m, const f_int* p,
                   double* maxred, double* a, const f_int* lda, double* b, const f_int* ldb,
                   double* c, const f_int* ldc, double* scale, f_int* info, f_len length) {
  ++tb01idCalls;
  FNAME(tb01id)(job, n, m, p, maxred, a, lda, b, ldb, c, ldc, scale, info, length);
}

TEST(Balancing, TheTrialIsLeftOutOnlyWhereItCannotBeTaken) {
  BalanceRoutines routines = slicot::balanceRoutines();
  routines.tb01id = &countedTb01id;
  std::mt19937 rng(11);
  std::normal_distribution<double> normal;
  int leftOut = 0, tried = 0, taken = 0;
  for (int n : {1, 2, 3, 5, 10, 30})
    for (int spread : {0, 1, 2, 4, 8})
      for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(testing::Message() << "n " << n << ", spread " << spread << ", " << trial);
        const int m = 2, p = 2;
        // Entries of any sign and size in the state coordinates diag(2^(spread i)); some
        // systems also far from the unit scale, where the copies are prescaled.
        const double unit = std::ldexp(1.0, trial % 4 == 3 ? -200 : 0);
        std::vector<double> a(n * n), b(n * m), c(p * n), d(p * m, 0.0);
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i)
            a[i + j * n] = unit * std::ldexp(normal(rng), spread * (j - i));
        for (int j = 0; j < m; ++j)
          for (int i = 0; i < n; ++i) b[i + j * n] = unit * std::ldexp(normal(rng), -spread * i);
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < p; ++i) c[i + j * p] = unit * std::ldexp(normal(rng), spread * j);
        const std::vector<double> a0 = a;
        std::vector<double> work(balanceWorkDoubles(n, m, p, false, false, true));
        SystemCopies s{n, m, p, false, a.data(), b.data(), c.data(), d.data(), nullptr};
        s.aGiven = a0.data();
        tb01idCalls = 0;
        const CoordinateChange change =
            balanceSystemCopies(routines, s, work.data(), nullptr, nullptr);
        if (tb01idCalls > 0) {
          ++tried;
          if (change.statesBalanced) ++taken;
          continue;
        }
        ++leftOut;
        EXPECT_FALSE(change.statesBalanced);
        // Left out, the copies are those the routine would have been given.
        std::vector<double> ta = a, tb(n * m, 0.0), tc = c, scale(n);
        double maxred = 0.0;
        f_int info = 0;
        const f_int ldb = std::max(1, n);
        FNAME(tb01id)("C", &n, &m, &p, &maxred, ta.data(), &n, tb.data(), &ldb, tc.data(), &p,
                      scale.data(), &info, 1);
        EXPECT_EQ(info, 0);
        EXPECT_LE(maxred, 0.5 * kStateBalanceGain);
      }
  // Well-scaled systems of every size are left out, the badly scaled ones tried and
  // taken.
  EXPECT_GE(leftOut, 100);
  EXPECT_GE(tried, 100);
  EXPECT_GE(taken, 50);
}

}  // namespace
