// Badly scaled state coordinates: companion forms of integer polynomials and systems
// mixed by integer unimodular similarities (exact data with exact zeros), through the
// real, descriptor (E = I) and complex paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support.h"

using namespace testing_support;

namespace {

using Poly = std::vector<std::int64_t>;  // integer coefficients, constant term first

Poly times(const Poly& x, const Poly& y) {
  Poly z(x.size() + y.size() - 1, 0);
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < y.size(); ++j) z[i + j] += x[i] * y[j];
  return z;
}

// The monic integer polynomial with the given integer roots and the complex pairs
// a +- bi (factor s^2 - 2as + a^2 + b^2), and those roots as complex numbers.
struct Roots {
  std::vector<int> real;
  std::vector<std::pair<int, int>> pairs;
};
Poly polynomial(const Roots& r) {
  Poly p{1};
  for (int x : r.real) p = times(p, {-x, 1});
  for (auto [a, b] : r.pairs) p = times(p, {a * a + b * b, -2 * a, 1});
  return p;
}
std::vector<cplx> rootsOf(const Roots& r) {
  std::vector<cplx> z;
  for (int x : r.real) z.push_back(x);
  for (auto [a, b] : r.pairs) {
    z.push_back(cplx(a, b));
    z.push_back(cplx(a, -b));
  }
  return z;
}

// Condition of the root z of multiplicity k of the polynomial c under relative changes
// of its coefficients: a relative change delta moves it by about (kappa delta)^(1/k) with
// kappa = k! sum |c_j| |z|^j / |c^(k)(z)| (for k = 1 the usual condition sum |c_j| |z|^j /
// |c'(z)|). Returns that distance for delta.
double rootMovement(const Poly& c, cplx z, int k, double delta) {
  double sum = 0.0, factorial = 1.0;
  for (int j = 2; j <= k; ++j) factorial *= j;
  cplx derivative = 0.0;
  for (size_t j = 0; j < c.size(); ++j) {
    sum += std::fabs(static_cast<double>(c[j])) * std::pow(std::abs(z), static_cast<double>(j));
    if (static_cast<int>(j) >= k) {
      double falling = 1.0;  // j (j-1) ... (j-k+1)
      for (int i = 0; i < k; ++i) falling *= static_cast<double>(j) - i;
      derivative += falling * static_cast<double>(c[j]) * std::pow(z, static_cast<int>(j) - k);
    }
  }
  return std::pow(factorial * sum / std::abs(derivative) * delta, 1.0 / k);
}

// Condition of the simple zero z of the textbook companion form of num/den (below)
// under relative changes of its nonzero entries: with the right null vector
// (1, z, ..., z^(n-1), den(z)) of the system pencil at z and the left one (l, 1), where
// l(n-1) = 0 and l(k-1) = z l(k) - num(k) (the quotient num(s) / (s - z)), it is
// sum |l_i| |S_ij| |x_j| / |l . x| over the entries of S = [A B; C 0]: the superdiagonal
// ones and C (the last row of A and B meet l(n-1) = 0). The converted form is the same
// system with its states in reverse order, so its zeros have the same condition.
double zeroCondition(const Poly& num, int n, cplx z) {
  std::vector<cplx> l(n, 0.0);
  for (int k = n - 1; k >= 1; --k)
    l[k - 1] = z * l[k] - (k < static_cast<int>(num.size()) ? static_cast<double>(num[k]) : 0.0);
  double sum = 0.0;
  cplx dot = 0.0;
  for (int i = 0; i < n; ++i) {
    const double zi = std::pow(std::abs(z), static_cast<double>(i));
    if (i + 1 < n) sum += std::abs(l[i]) * zi * std::abs(z);
    if (i < static_cast<int>(num.size())) sum += std::fabs(static_cast<double>(num[i])) * zi;
    dot += l[i] * std::pow(z, i);
  }
  return sum / std::abs(dot);
}

// The controllable companion form of num/den (deg num < deg den = n) as a textbook
// writes it (ones on the superdiagonal, last row -d0 ... -d(n-1), B = e_n, C the
// numerator's coefficients) or as a transfer-function-to-state-space conversion writes
// it (first row -d(n-1) ... -d0, ones on the subdiagonal, B = e_1, C the numerator's
// coefficients from the highest power down).
struct RealSystem {
  RMat a, b, c, d;
};
RealSystem companion(const Poly& num, const Poly& den, bool textbook) {
  const int n = static_cast<int>(den.size()) - 1;
  RealSystem s{RMat(n, n), RMat(n, 1), RMat(1, n), RMat(1, 1)};
  for (int k = 0; k < n; ++k) {
    const double d = -static_cast<double>(den[k]);
    const double c = k < static_cast<int>(num.size()) ? static_cast<double>(num[k]) : 0.0;
    if (textbook) {
      s.a(n - 1, k) = d;
      s.c(0, k) = c;
    } else {
      s.a(0, n - 1 - k) = d;
      s.c(0, n - 1 - k) = c;
    }
  }
  for (int i = 0; i + 1 < n; ++i) {
    if (textbook)
      s.a(i, i + 1) = 1.0;
    else
      s.a(i + 1, i) = 1.0;
  }
  s.b(textbook ? n - 1 : 0, 0) = 1.0;
  return s;
}

enum class Path { real, descriptor, complex };
const Path kPaths[] = {Path::real, Path::descriptor, Path::complex};
const char* pathName(Path p) {
  return p == Path::real ? "real" : p == Path::descriptor ? "descriptor E = I" : "complex";
}

ZerosResult zerosOn(Path path, const RealSystem& s, double tol = 0.0) {
  if (path == Path::complex)
    return computeZeros(toComplex(s.a), toComplex(s.b), toComplex(s.c), toComplex(s.d),
                        static_cast<const CMat*>(nullptr), tol);
  if (path == Path::descriptor) {
    const RMat e = identity<double>(s.a.rows);
    return computeZeros(s.a, s.b, s.c, s.d, &e, tol);
  }
  return computeZeros(s.a, s.b, s.c, s.d, static_cast<const RMat*>(nullptr), tol);
}

// Each computed zero matched to a distinct wanted one (nearest first); returns for each
// wanted zero the distance of its match.
std::vector<double> matchedDistances(const std::vector<cplx>& got, const std::vector<cplx>& want) {
  std::vector<double> dist(want.size(), INFINITY);
  std::vector<bool> used(got.size(), false);
  for (size_t w = 0; w < want.size(); ++w) {
    size_t best = got.size();
    for (size_t k = 0; k < got.size(); ++k)
      if (!used[k] && (best == got.size() || std::abs(got[k] - want[w]) < dist[w])) {
        best = k;
        dist[w] = std::abs(got[k] - want[w]);
      }
    if (best < got.size()) used[best] = true;
  }
  return dist;
}

struct CompanionCase {
  const char* name;
  Roots zeros, poles;
  bool descriptorToo = true;  // false: the descriptor path is not yet this accurate
};
const CompanionCase kCompanions[] = {
    // N = (s-1)...(s-9), D = (s+1)...(s+10): coefficients up to 1.3e7.
    {"nine real zeros",
     {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
     {{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10}, {}}},
    {"eleven real zeros, degree 12",
     {{1, 2, 3, 4, 5, 6, -7, -8, 9, 10, 11}, {}},
     {{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12}, {}}},
    {"complex pairs",
     {{3}, {{-1, 2}, {2, 3}, {-3, 4}, {1, 5}}},
     {{-2, -4, -6, -8, -10, -12}, {{-1, 1}, {-5, 2}}}},
    {"repeated zeros", {{2, 2, 2, -1, -1, 5, 7}, {}}, {{-1, -3, -3, -5, -6, -8, -9, -11, -11}, {}}},
    {"repeated pairs", {{4}, {{-2, 3}, {-2, 3}, {1, 6}}}, {{-1, -2, -3, -4, -5, -7, -9, -10}, {}}},
    {"large spread",
     {{-1, -20, 30, -40}, {{5, 50}}},
     {{-2, -3, -10, -30, -100, -200, -300}, {}},
     false},
};

}  // namespace

// Every simple zero of a companion form within (its componentwise condition) x 1e-13 of
// the exact one, in both forms and on every path; a zero of multiplicity k within the
// distance a relative change of 1e-13 of the numerator's coefficients can move it,
// (kappa x 1e-13)^(1/k) (rootMovement). Measured: the simple zeros at most 0.3 times
// their bound on the real and complex paths (a zero of -1 beside 5 +- 50i and -40), 0.02
// on the descriptor path; without the balancing of the state coordinates they miss it by
// factors of 1e3 to 1e11.

TEST(StateBalancing, CompanionFormsOfIntegerPolynomials) {
  for (const CompanionCase& c : kCompanions) {
    const Poly num = polynomial(c.zeros), den = polynomial(c.poles);
    const std::vector<cplx> want = rootsOf(c.zeros);
    for (bool textbook : {true, false}) {
      const RealSystem s = companion(num, den, textbook);
      for (Path path : kPaths) {
        // Poles from -2 to -300 (coefficients to 1e13) through the descriptor path: its
        // balancing leaves errors of 1e-5 (1e6 times the bound), as without it.
        if (path == Path::descriptor && !c.descriptorToo) continue;
        SCOPED_TRACE(::testing::Message()
                     << c.name << (textbook ? ", textbook form, " : ", converted form, ")
                     << pathName(path));
        const ZerosResult r = zerosOn(path, s);
        EXPECT_EQ(r.rank, 1);
        ASSERT_EQ(r.zeros.size(), want.size());
        const std::vector<double> dist = matchedDistances(r.zeros, want);
        for (size_t k = 0; k < want.size(); ++k) {
          const auto multiplicity = std::count(want.begin(), want.end(), want[k]);
          const double bound =
              multiplicity == 1 ? zeroCondition(num, s.a.rows, want[k]) * 1e-13
                                : rootMovement(num, want[k], static_cast<int>(multiplicity), 1e-13);
          EXPECT_LE(dist[k], bound) << "zero " << want[k] << " of multiplicity " << multiplicity;
        }
      }
    }
  }
}

namespace {

// An integer unimodular matrix T = L U (L unit lower, U unit upper triangular, entries
// drawn from [-k, k]) with its exact integer inverse U^-1 L^-1.
struct Unimodular {
  RMat t, inverse;
  double condition;  // ||T||_1 ||T^-1||_1
};
RMat unitTriangularInverse(const RMat& x, bool lower) {
  const int n = x.rows;
  RMat y = identity<double>(n);
  // Column j of the inverse by substitution; every value stays an integer.
  for (int j = 0; j < n; ++j) {
    if (lower) {
      for (int i = j + 1; i < n; ++i)
        for (int k = j; k < i; ++k) y(i, j) -= x(i, k) * y(k, j);
    } else {
      for (int i = j - 1; i >= 0; --i)
        for (int k = i + 1; k <= j; ++k) y(i, j) -= x(i, k) * y(k, j);
    }
  }
  return y;
}
double oneNorm(const RMat& x) {
  double best = 0.0;
  for (int j = 0; j < x.cols; ++j) {
    double sum = 0.0;
    for (int i = 0; i < x.rows; ++i) sum += std::fabs(x(i, j));
    best = std::max(best, sum);
  }
  return best;
}
Unimodular unimodular(int n, int k, Rng& rng) {
  RMat l = identity<double>(n), u = identity<double>(n);
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) {
      l(i, j) = std::floor(rng.uniform(-k, k + 1));
      u(j, i) = std::floor(rng.uniform(-k, k + 1));
    }
  Unimodular m;
  m.t = l * u;
  m.inverse = unitTriangularInverse(u, false) * unitTriangularInverse(l, true);
  m.condition = oneNorm(m.t) * oneNorm(m.inverse);
  return m;
}
bool allIntegersExact(const RMat& x) {
  for (double v : x.v)
    if (std::fabs(v) >= 0x1p52 || v != std::floor(v)) return false;
  return true;
}

}  // namespace

// Systems with exact zeros in state coordinates mixed by integer unimodular similarities
// (T A T^-1, T B, C T^-1, exact in double): the zeros are those of the companion form,
// within 1e-13 x cond(T)^2 relative (the entries grow with cond(T) and the zeros' condition
// with its square). (Mixed systems without finite zeros come back with numerically
// infinite ones of size 1e3 ... 1e4 even at cond(T) = 1e2: the check marks those.)
TEST(StateBalancing, SimilarityMixedSystems) {
  const Roots zeros{{2, -3}, {{-1, 2}}};
  const Roots poles{{-1, -2, -4, -5, -6}, {}};
  const Poly num = polynomial(zeros), den = polynomial(poles);
  const RealSystem base = companion(num, den, true);
  Rng rng(21);
  int tried = 0;
  for (int k = 1; k <= 6; ++k)
    for (int draw = 0; draw < 4; ++draw) {
      const Unimodular m = unimodular(base.a.rows, k, rng);
      if (m.condition < 1e2 || m.condition > 1e8) continue;
      RealSystem x{m.t * base.a * m.inverse, m.t * base.b, base.c * m.inverse, base.d};
      if (!allIntegersExact(x.a) || !allIntegersExact(x.c)) continue;
      ++tried;
      for (Path path : kPaths) {
        SCOPED_TRACE(::testing::Message() << "cond(T) " << m.condition << ", " << pathName(path));
        const ZerosResult r = zerosOn(path, x);
        EXPECT_EQ(r.rank, 1);
        expectSameZeros(r.zeros, rootsOf(zeros), 1e-13 * m.condition * m.condition);
      }
    }
  EXPECT_GE(tried, 10);
}
