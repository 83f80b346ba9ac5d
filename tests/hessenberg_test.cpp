// Hessenberg and Hessenberg-triangular reduction of state-space models, real and
// complex: the mathematics of the results (factors orthogonal/unitary, L*A*R and
// L*E*R in the reduced shapes, apply mode equal to the formed factors, the scalars of
// the descriptor products), the exact zero patterns, and the refusal of calls that
// break the limits.
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "hessenberg.h"
#include "support.h"

namespace {

using namespace testing_support;

const double eps = std::numeric_limits<double>::epsilon();

template <class T>
double* raw(Mat<T>& x) {
  return reinterpret_cast<double*>(x.v.data());
}
template <class T>
const double* raw(const T& scalar) {
  return reinterpret_cast<const double*>(&scalar);
}

template <class T>
T conjOf(T x) {
  if constexpr (std::is_same_v<T, double>)
    return x;
  else
    return std::conj(x);
}

// re + i*im, or re alone for a real T.
template <class T>
T number(double re, double im) {
  if constexpr (std::is_same_v<T, double>)
    return re;
  else
    return cplx(re, im);
}

template <class T>
Mat<T> adjoint(const Mat<T>& x) {
  Mat<T> y(x.cols, x.rows);
  for (int j = 0; j < x.cols; ++j)
    for (int i = 0; i < x.rows; ++i) y(j, i) = conjOf(x(i, j));
  return y;
}

template <class T>
Mat<T> operator+(const Mat<T>& x, const Mat<T>& y) {
  Mat<T> z = x;
  for (size_t k = 0; k < z.v.size(); ++k) z.v[k] += y.v[k];
  return z;
}

template <class T>
double normF(const Mat<T>& x) {
  double s = 0;
  for (const T& e : x.v) s += std::norm(e);
  return std::sqrt(s);
}

template <class T>
double distance(const Mat<T>& x, const Mat<T>& y) {
  EXPECT_EQ(x.rows, y.rows);
  EXPECT_EQ(x.cols, y.cols);
  return normF(x + scaled(y, T(-1)));
}

// The upper Hessenberg part of x (entries below the first subdiagonal set to zero).
template <class T>
Mat<T> hessenbergPart(Mat<T> x) {
  for (int j = 0; j < x.cols; ++j)
    for (int i = j + 2; i < x.rows; ++i) x(i, j) = T(0);
  return x;
}

template <class T>
bool zeroBelow(const Mat<T>& x, int offset) {
  for (int j = 0; j < x.cols; ++j)
    for (int i = j + offset + 1; i < x.rows; ++i)
      if (x(i, j) != T(0)) return false;
  return true;
}

// Backward-error scale of products of orthogonal factors with x.
template <class T>
double tolFor(const Mat<T>& x) {
  return 100.0 * std::max(x.rows, 1) * eps * std::max(normF(x), 1.0);
}

template <class T>
Mat<T> randomMat(Rng& rng, int r, int c) {
  if constexpr (std::is_same_v<T, double>)
    return rng.real(r, c);
  else
    return rng.complex(r, c);
}

// One call of the reduction of type T (double: real, cplx: complex) on the given
// matrices; the call must succeed and return every block it took.
template <class T>
void reduce(Mat<T>& a, Mat<T>* e, bool applyToB, Mat<T>& bOrLeft, int m, bool applyToC,
            Mat<T>& cOrRight, int p, T beta = T(0), T alpha = T(1)) {
  host::CallResult r = host::run([&] {
    auto routine = std::is_same_v<T, double> ? reduceToHessenberg : reduceToHessenbergComplex;
    routine(raw(a), e ? raw(*e) : nullptr, a.rows, applyToB, raw(bOrLeft), m, applyToC,
            raw(cOrRight), p, raw(beta), raw(alpha));
  });
  ASSERT_TRUE(r.ok) << r.id << ": " << r.message;
  EXPECT_EQ(r.blocks.taken, r.blocks.released);
  EXPECT_EQ(r.blocks.reclaimed, 0u);
}

// A model and the results of a form-mode run on it (alpha = 1, beta = 0).
template <class T>
struct Formed {
  Mat<T> a, e, b, c;  // inputs
  Mat<T> aOut, eOut, left, right;
};

template <class T>
Formed<T> formFactors(Rng& rng, int n, int m, int p, bool descriptor) {
  Formed<T> f;
  f.a = randomMat<T>(rng, n, n);
  f.e = descriptor ? randomMat<T>(rng, n, n) : Mat<T>();
  f.b = randomMat<T>(rng, n, m);
  f.c = randomMat<T>(rng, p, n);
  f.aOut = f.a;
  f.eOut = f.e;
  f.left = Mat<T>(n, n);
  f.right = Mat<T>(n, n);
  reduce(f.aOut, descriptor ? &f.eOut : nullptr, false, f.left, n, false, f.right, p);
  return f;
}

template <class T>
class Hessenberg : public ::testing::Test {};
using Scalars = ::testing::Types<double, cplx>;
TYPED_TEST_SUITE(Hessenberg, Scalars);

TYPED_TEST(Hessenberg, FormedFactorsAreOrthogonalAndReduceTheModel) {
  using T = TypeParam;
  Rng rng(11);
  for (bool descriptor : {false, true}) {
    for (int n : {1, 2, 5, 12}) {
      SCOPED_TRACE(std::string(descriptor ? "descriptor" : "standard") + " n=" + std::to_string(n));
      Formed<T> f = formFactors<T>(rng, n, n, 2, descriptor);
      const Mat<T> eye = identity<T>(n);
      EXPECT_LE(distance(adjoint(f.left) * f.left, eye), tolFor(eye));
      EXPECT_LE(distance(adjoint(f.right) * f.right, eye), tolFor(eye));
      EXPECT_LE(distance(f.left * f.a * f.right, hessenbergPart(f.aOut)), tolFor(f.a));
      if (descriptor) {
        EXPECT_TRUE(zeroBelow(f.aOut, 1)) << "A is exactly Hessenberg";
        EXPECT_TRUE(zeroBelow(f.eOut, 0)) << "E is exactly triangular";
        EXPECT_LE(distance(f.left * f.e * f.right, f.eOut), tolFor(f.e));
      } else {
        // A similarity: the left factor is exactly the adjoint of the right one, and
        // dgehrd's Householder vectors stay below the first subdiagonal.
        EXPECT_EQ(f.left.v, adjoint(f.right).v);
        if (n >= 3) {
          EXPECT_FALSE(zeroBelow(f.aOut, 1)) << "Householder data below the subdiagonal";
        }
      }
    }
  }
}

TYPED_TEST(Hessenberg, ApplyModeMultipliesByTheFormedFactors) {
  using T = TypeParam;
  Rng rng(12);
  for (bool descriptor : {false, true}) {
    for (int n : {1, 2, 5, 12}) {
      for (auto [m, p] : {std::pair{3, 2}, std::pair{1, 4}, std::pair{0, 1}}) {
        SCOPED_TRACE(std::string(descriptor ? "descriptor" : "standard") + " n=" +
                     std::to_string(n) + " m=" + std::to_string(m) + " p=" + std::to_string(p));
        Formed<T> f = formFactors<T>(rng, n, m, p, descriptor);
        Mat<T> a = f.a, e = f.e, b = f.b, c = f.c;
        // With m = 0, B has no entries: hand over a sentinel that must stay as it is.
        Mat<T> sentinel(1, 1);
        sentinel(0, 0) = T(7);
        reduce(a, descriptor ? &e : nullptr, true, m ? b : sentinel, m, true, c, p);
        EXPECT_EQ(a.v, f.aOut.v) << "the mode of B and C does not change the reduction";
        EXPECT_EQ(e.v, f.eOut.v);
        if (m)
          EXPECT_LE(distance(b, f.left * f.b), tolFor(f.b));
        else
          EXPECT_EQ(sentinel(0, 0), T(7));
        EXPECT_LE(distance(c, f.c * f.right), tolFor(f.c));
      }
    }
  }
}

// Descriptor branch: left = alpha*(V'*U'*X) + beta*(U'*X) for X = B or I, right =
// alpha*C*W + beta*C in apply mode and W in form mode; the standard branch ignores
// the scalars (and does not read them).
TYPED_TEST(Hessenberg, ScalarsCombineTheDescriptorProducts) {
  using T = TypeParam;
  struct Case {
    T alpha, beta;
  };
  std::vector<Case> cases = {{T(1), T(1)}, {T(2), T(-0.5)}, {T(0), T(1)}};
  if constexpr (!std::is_same_v<T, double>) cases.push_back({cplx(0.5, 2), cplx(1, -1)});
  const int n = 5, m = 3, p = 2;
  Rng rng(13);
  Formed<T> f = formFactors<T>(rng, n, m, p, true);
  // alpha = 0, beta = 1 leaves U' in the left output: a unitary factor that
  // triangularizes E.
  Mat<T> a = f.a, e = f.e, uAdj(n, n), w(n, n);
  reduce(a, &e, false, uAdj, n, false, w, p, T(1), T(0));
  EXPECT_EQ(w.v, f.right.v);
  EXPECT_LE(distance(adjoint(uAdj) * uAdj, identity<T>(n)), tolFor(identity<T>(n)));
  Mat<T> ue = uAdj * f.e;
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) EXPECT_LE(std::abs(ue(i, j)), tolFor(f.e)) << i << "," << j;

  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.alpha) + " " + ::testing::PrintToString(k.beta));
    Mat<T> a1 = f.a, e1 = f.e, b1 = f.b, c1 = f.c;
    reduce(a1, &e1, true, b1, m, true, c1, p, k.beta, k.alpha);
    EXPECT_LE(distance(b1, scaled(f.left * f.b, k.alpha) + scaled(uAdj * f.b, k.beta)),
              tolFor(f.b));
    EXPECT_LE(distance(c1, scaled(f.c * f.right, k.alpha) + scaled(f.c, k.beta)), tolFor(f.c));

    Mat<T> a2 = f.a, e2 = f.e, left(n, n), right(n, n);
    reduce(a2, &e2, false, left, n, false, right, p, k.beta, k.alpha);
    EXPECT_LE(distance(left, scaled(f.left, k.alpha) + scaled(uAdj, k.beta)), tolFor(f.left));
    EXPECT_EQ(right.v, f.right.v);
    EXPECT_EQ(a2.v, f.aOut.v);
    EXPECT_EQ(e2.v, f.eOut.v);
  }

  // Standard branch: the same results with any scalars, and with none at all.
  Formed<T> s = formFactors<T>(rng, n, m, p, false);
  Mat<T>* const standard = nullptr;
  Mat<T> a3 = s.a, b3 = s.b, c3 = s.c;
  reduce(a3, standard, true, b3, m, true, c3, p);
  for (const Case& k : cases) {
    Mat<T> a4 = s.a, b4 = s.b, c4 = s.c;
    reduce(a4, standard, true, b4, m, true, c4, p, k.beta, k.alpha);
    EXPECT_EQ(b4.v, b3.v);
    EXPECT_EQ(c4.v, c3.v);
  }
  Mat<T> a5 = s.a, b5 = s.b, c5 = s.c;
  host::CallResult r = host::run([&] {
    auto routine = std::is_same_v<T, double> ? reduceToHessenberg : reduceToHessenbergComplex;
    routine(raw(a5), nullptr, n, true, raw(b5), m, true, raw(c5), p, nullptr, nullptr);
  });
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(b5.v, b3.v);
  EXPECT_EQ(c5.v, c3.v);
}

TYPED_TEST(Hessenberg, OrderOne) {
  using T = TypeParam;
  const T a0 = number<T>(-2.5, 1.5), e0 = number<T>(3, 4);
  for (bool descriptor : {false, true}) {
    SCOPED_TRACE(descriptor ? "descriptor" : "standard");
    Mat<T> a(1, 1), e(1, 1), left(1, 1), right(1, 1);
    a(0, 0) = a0;
    e(0, 0) = e0;
    reduce(a, descriptor ? &e : nullptr, false, left, 1, false, right, 1);
    EXPECT_EQ(right(0, 0), T(1));
    if (descriptor && !std::is_same_v<T, double>) {
      // zgeqrf makes the 1 x 1 E real; U' is then a scalar of modulus 1.
      EXPECT_NEAR(std::abs(left(0, 0)), 1.0, 4 * eps);
      EXPECT_EQ(std::imag(cplx(e(0, 0))), 0.0);
      EXPECT_NEAR(std::abs(e(0, 0) - left(0, 0) * e0), 0.0, 8 * eps * std::abs(e0));
      EXPECT_NEAR(std::abs(a(0, 0) - left(0, 0) * a0), 0.0, 8 * eps * std::abs(a0));
    } else {
      EXPECT_EQ(left(0, 0), T(1));
      EXPECT_EQ(a(0, 0), a0);
      if (descriptor) {
        EXPECT_EQ(e(0, 0), e0);
      }
    }
  }
}

// No state is shared between calls: reductions (and refusals) on several threads give
// the results of the same reductions made one after the other.
TYPED_TEST(Hessenberg, ConcurrentCallsMatchSequentialOnes) {
  using T = TypeParam;
  const int n = 12, tasks = 16, threadCount = 4;
  std::vector<Formed<T>> models;
  Rng rng(16);
  for (int k = 0; k < tasks; ++k) models.push_back(formFactors<T>(rng, n, 3, 2, k % 2 == 0));
  auto solve = [&](const Formed<T>& f) {
    Formed<T> r = f;  // b and c are transformed in place
    r.aOut = f.a;
    r.eOut = f.e;
    reduce(r.aOut, f.e.v.empty() ? nullptr : &r.eOut, true, r.b, 3, true, r.c, 2);
    Mat<T> refusedA = f.a;
    host::CallResult refused = host::run([&] {
      auto routine = std::is_same_v<T, double> ? reduceToHessenberg : reduceToHessenbergComplex;
      routine(raw(refusedA), nullptr, n, true, raw(r.b), 3, true, raw(r.c), 0, nullptr, nullptr);
    });
    EXPECT_FALSE(refused.ok);
    return r;
  };
  std::vector<Formed<T>> sequential;
  for (const Formed<T>& f : models) sequential.push_back(solve(f));
  std::vector<Formed<T>> parallel =
      runOnThreads(tasks, threadCount, [&](size_t k) { return solve(models[k]); });
  for (int k = 0; k < tasks; ++k) {
    EXPECT_EQ(parallel[k].aOut.v, sequential[k].aOut.v) << k;
    EXPECT_EQ(parallel[k].eOut.v, sequential[k].eOut.v) << k;
    EXPECT_EQ(parallel[k].b.v, sequential[k].b.v) << k;
    EXPECT_EQ(parallel[k].c.v, sequential[k].c.v) << k;
  }
}

TEST(ConjugateTransposeInPlace, IsTheAdjoint) {
  Rng rng(14);
  for (int n : {1, 2, 5, 12}) {
    SCOPED_TRACE(n);
    const CMat x0 = rng.complex(n, n);
    CMat x = x0;
    conjugateTransposeInPlace(n, raw(x));
    EXPECT_EQ(x.v, adjoint(x0).v);
    conjugateTransposeInPlace(n, raw(x));
    EXPECT_EQ(x.v, x0.v) << "twice restores the input";

    CMat hermitian = x0 + adjoint(x0), h = hermitian;
    conjugateTransposeInPlace(n, raw(h));
    EXPECT_EQ(h.v, hermitian.v);

    CMat realValued = toComplex(rng.real(n, n)), t = realValued;
    conjugateTransposeInPlace(n, raw(t));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_EQ(t(i, j), realValued(j, i));
  }
  conjugateTransposeInPlace(0, nullptr);  // nothing to do, nothing read
}

// Calls outside the limits are refused with the reduction's failure before anything
// is allocated, read or written; the process goes on and the next call works. The
// arrays have exactly the sizes the limits describe, so a call that went ahead would
// read or write past them (reported by the sanitizer build).
TYPED_TEST(Hessenberg, CallsOutsideTheLimitsAreRefused) {
  using T = TypeParam;
  struct Args {
    bool descriptor = true;
    int n = 3;
    bool applyToB = true;
    int m = 2;
    bool applyToC = true;
    int p = 2;
    bool nullA = false, nullB = false, nullC = false, nullAlpha = false, nullBeta = false;
  };
  struct Case {
    const char* name;
    Args args;
  };
  auto with = [](auto change) {
    Args a;
    change(a);
    return a;
  };
  const std::vector<Case> cases = {
      {"n = 0", with([](Args& a) { a.n = 0; })},
      {"n = 0, standard", with([](Args& a) { a.n = 0, a.descriptor = false; })},
      {"n < 0", with([](Args& a) { a.n = -2; })},
      {"p = 0 with C", with([](Args& a) { a.p = 0; })},
      {"p = 0 with C, standard", with([](Args& a) { a.p = 0, a.descriptor = false; })},
      {"p < 0 with C", with([](Args& a) { a.p = -1; })},
      {"p < 0 without C", with([](Args& a) { a.p = -1, a.applyToC = false; })},
      {"m < 0 with B", with([](Args& a) { a.m = -1; })},
      {"m < 0 with B, standard", with([](Args& a) { a.m = -1, a.descriptor = false; })},
      {"m > n without B", with([](Args& a) { a.m = 4, a.applyToB = false; })},
      {"m < n without B", with([](Args& a) { a.m = 2, a.applyToB = false; })},
      {"null a", with([](Args& a) { a.nullA = true; })},
      {"null B", with([](Args& a) { a.nullB = true; })},
      {"null left factor", with([](Args& a) { a.nullB = true, a.applyToB = false, a.m = 3; })},
      {"null C", with([](Args& a) { a.nullC = true, a.descriptor = false; })},
      {"null right factor", with([](Args& a) { a.nullC = true, a.applyToC = false; })},
      {"null alpha", with([](Args& a) { a.nullAlpha = true; })},
      {"null beta", with([](Args& a) { a.nullBeta = true; })},
  };
  Rng rng(15);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Args& g = k.args;
    const int n = std::max(g.n, 0);
    const int bCols = g.applyToB ? std::max(g.m, 0) : n;
    const int cRows = g.applyToC ? std::max(g.p, 0) : n;
    const Mat<T> a0 = randomMat<T>(rng, n, n), e0 = randomMat<T>(rng, n, n);
    const Mat<T> b0 = randomMat<T>(rng, n, bCols), c0 = randomMat<T>(rng, cRows, n);
    Mat<T> a = a0, e = e0, b = b0, c = c0;
    const T alpha(1), beta(0);
    host::CallResult r = host::run([&] {
      auto routine = std::is_same_v<T, double> ? reduceToHessenberg : reduceToHessenbergComplex;
      routine(g.nullA ? nullptr : raw(a), g.descriptor ? raw(e) : nullptr, g.n, g.applyToB,
              g.nullB ? nullptr : raw(b), g.m, g.applyToC, g.nullC ? nullptr : raw(c), g.p,
              g.nullBeta ? nullptr : raw(beta), g.nullAlpha ? nullptr : raw(alpha));
    });
    expectModuleError(r, ModuleError::hessenbergFailed);
    EXPECT_EQ(r.blocks.taken, 0u) << "refused before any allocation";
    EXPECT_EQ(a.v, a0.v);
    EXPECT_EQ(e.v, e0.v);
    EXPECT_EQ(b.v, b0.v);
    EXPECT_EQ(c.v, c0.v);
  }
  // The process goes on: a valid call right after the refusals works.
  Formed<T> f = formFactors<T>(rng, 4, 4, 1, true);
  EXPECT_LE(distance(f.left * f.a * f.right, f.aOut), tolFor(f.a));
}

}  // namespace
