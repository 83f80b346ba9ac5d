// The sensitivity of computed zeros: numerically infinite zeros of mixed systems of relative
// degree two and more are marked uncertain, zeros known by construction (simple and
// multiple, real and complex, standard and descriptor) are not, the figures depend on the
// request alone, and the perturbed requests are what the estimate says they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "examples.h"
#include "support.h"
#include "zero_sensitivity.h"

namespace {

using namespace testing_support;

struct Request {
  host::ArrayPtr arrays[6];
  std::vector<const haArray*> inputs() const {
    std::vector<const haArray*> v;
    for (const auto& a : arrays) v.push_back(a.get());
    return v;
  }
};

template <class M>
Request request(const M& a, const M& b, const M& c, const M& d, const M* e = nullptr,
                double tol = 0.0) {
  Request r;
  r.arrays[0] = toHost(a);
  r.arrays[1] = toHost(b);
  r.arrays[2] = toHost(c);
  r.arrays[3] = toHost(d);
  r.arrays[4] = e ? toHost(*e) : empty();
  r.arrays[5] = host::scalar(tol);
  return r;
}

struct Checked {
  std::vector<cplx> zeros;
  check::ZeroSensitivities s;
};

Checked zerosAndSensitivities(const Request& r) {
  host::CallResult result = callEntry(2, r.inputs());
  EXPECT_TRUE(result.ok) << result.id << ": " << result.message;
  Checked c;
  if (!result.ok) return c;
  c.zeros = zerosOf(result);
  c.s = check::zeroSensitivities(&hxFunction, r.inputs(), c.zeros);
  EXPECT_EQ(c.s.movement.size(), c.zeros.size());
  EXPECT_EQ(c.s.uncertain.size(), c.zeros.size());
  return c;
}

// x -> T^-1 x: (T^-1 A T, T^-1 B, C T), T with standard normal entries (not orthogonal).
template <class M>
void mixStates(M* a, M* b, M* c, M* e, Rng& rng, bool complex) {
  M t(a->rows, a->rows);
  if constexpr (std::is_same_v<M, CMat>) {
    t = complex ? rng.complex(a->rows, a->rows) : toComplex(rng.real(a->rows, a->rows));
  } else {
    (void)complex;
    t = rng.real(a->rows, a->rows);
  }
  const M ti = inverse(t);
  *a = ti * *a * t;
  *b = ti * *b;
  *c = *c * t;
  if (e) *e = ti * *e * t;
}

// SISO systems in companion form with numerators of degree 0 ... n-2 (relative degree 2 and
// more), mixed by a random state transformation: their infinite zeros come back, rounded,
// as finite zeros of modulus 1e4 ... 1e15 at the default tolerance. Every one of those must
// be marked uncertain and every true zero must not.
void expectSpuriousZerosMarked(bool complex) {
  Rng rng(complex ? 1802 : 1801);
  int spurious = 0, trueZeros = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 4 + trial % 2;
    const int degree = trial % (n - 1);  // relative degree n - degree >= 2
    std::vector<cplx> poles, zeros;
    for (int k = 0; k < n; ++k)
      poles.push_back(complex ? cplx(-rng.uniform(0.5, 5), rng.uniform(-3, 3))
                              : cplx(-rng.uniform(0.5, 5), 0));
    for (int k = 0; k < degree; ++k)
      zeros.push_back(complex ? cplx(rng.uniform(-3, 3), rng.uniform(-3, 3))
                              : cplx(rng.uniform(-3, 3), 0));
    Siso s = companionSystem(poles, zeros, 1.0);
    mixStates<CMat>(&s.a, &s.b, &s.c, nullptr, rng, complex);
    Checked c = complex ? zerosAndSensitivities(request(s.a, s.b, s.c, s.d))
                        : zerosAndSensitivities(
                              request(realPart(s.a), realPart(s.b), realPart(s.c), realPart(s.d)));
    // Each true zero claims the nearest computed one; the rest are infinite zeros.
    std::vector<bool> claimed(c.zeros.size(), false);
    for (const cplx& z : zeros) {
      size_t best = c.zeros.size();
      for (size_t k = 0; k < c.zeros.size(); ++k)
        if (!claimed[k] &&
            (best == c.zeros.size() || std::abs(c.zeros[k] - z) < std::abs(c.zeros[best] - z)))
          best = k;
      ASSERT_LT(best, c.zeros.size()) << "trial " << trial << ": true zero " << z << " missing";
      ASSERT_LT(std::abs(c.zeros[best] - z), 1e-5) << "trial " << trial;
      claimed[best] = true;
      EXPECT_FALSE(c.s.uncertain[best])
          << "trial " << trial << ": true zero " << z << " moved " << c.s.movement[best];
      ++trueZeros;
    }
    for (size_t k = 0; k < c.zeros.size(); ++k) {
      if (claimed[k]) continue;
      EXPECT_GT(std::abs(c.zeros[k]), 1e3) << "trial " << trial;
      EXPECT_TRUE(c.s.uncertain[k])
          << "trial " << trial << ": zero " << c.zeros[k] << " moved " << c.s.movement[k];
      ++spurious;
    }
  }
  // The default tolerance lets most of these through (the point of the estimate).
  EXPECT_GE(spurious, 40);
  EXPECT_GE(trueZeros, 50);
}

TEST(ZeroSensitivity, NumericallyInfiniteZerosOfRealSystemsAreMarked) {
  expectSpuriousZerosMarked(false);
}

TEST(ZeroSensitivity, NumericallyInfiniteZerosOfComplexSystemsAreMarked) {
  expectSpuriousZerosMarked(true);
}

// Square systems with D = I whose zeros are the eigenvalues of a Jordan matrix J: B = I,
// C = A - J, so that A - B D^-1 C = J. Mixed by random state, input and output
// transformations; a Jordan block of size k is a zero of multiplicity k that moves like
// delta^(1/k).
struct JordanCase {
  const char* name;
  std::vector<std::pair<cplx, int>> blocks;  // eigenvalue, block size
  bool complex;
};

TEST(ZeroSensitivity, ZerosKnownByConstructionAreNotMarked) {
  const JordanCase cases[] = {
      {"simple real", {{-1.0, 1}, {2.0, 1}, {0.5, 1}, {-3.0, 1}}, false},
      {"double real", {{-1.0, 2}, {2.0, 1}}, false},
      {"triple real", {{-2.0, 3}, {1.0, 1}}, false},
      {"triple and double real", {{0.5, 3}, {-1.5, 2}}, false},
      {"triple at zero", {{0.0, 3}, {1.0, 1}}, false},
      {"simple complex", {{cplx(1, 2), 1}, {cplx(-1, 0.5), 1}, {cplx(0, -3), 1}}, true},
      {"double complex", {{cplx(1, 2), 2}, {cplx(-0.5, -1), 1}}, true},
      {"triple complex", {{cplx(-1, 1), 3}, {cplx(2, 0), 1}}, true},
  };
  Rng rng(77);
  for (const JordanCase& jc : cases) {
    SCOPED_TRACE(jc.name);
    int n = 0;
    for (auto& b : jc.blocks) n += b.second;
    CMat j(n, n);
    std::vector<cplx> want;
    int at = 0;
    for (auto& [z, size] : jc.blocks) {
      for (int k = 0; k < size; ++k) {
        j(at + k, at + k) = z;
        if (k + 1 < size) j(at + k, at + k + 1) = 1.0;
        want.push_back(z);
      }
      at += size;
    }
    CMat a = jc.complex ? rng.complex(n, n) : toComplex(rng.real(n, n));
    CMat b = identity<cplx>(n), d = identity<cplx>(n);
    CMat c = a;
    for (size_t k = 0; k < c.v.size(); ++k) c.v[k] -= j.v[k];
    mixStates<CMat>(&a, &b, &c, nullptr, rng, jc.complex);
    // Inputs u -> P u, outputs y -> Q y: B P, Q C, Q D P.
    CMat pm = jc.complex ? rng.complex(n, n) : toComplex(rng.real(n, n));
    CMat q = jc.complex ? rng.complex(n, n) : toComplex(rng.real(n, n));
    b = b * pm;
    c = q * c;
    d = q * d * pm;
    Checked r =
        jc.complex
            ? zerosAndSensitivities(request(a, b, c, d))
            : zerosAndSensitivities(request(realPart(a), realPart(b), realPart(c), realPart(d)));
    // A multiple zero comes back within about (eps * growth)^(1/k) of its value.
    expectSameZeros(r.zeros, want, 1e-3);
    for (size_t k = 0; k < r.zeros.size(); ++k)
      EXPECT_FALSE(r.s.uncertain[k]) << r.zeros[k] << " moved " << r.s.movement[k];
  }
}

TEST(ZeroSensitivity, KnownZerosOfSisoAndDescriptorSystemsAreNotMarked) {
  Rng rng(5);
  {
    SCOPED_TRACE("SISO with a double zero, mixed");
    const std::vector<cplx> poles = {-1.0, -2.0, cplx(-0.5, 1), cplx(-0.5, -1), -3.0};
    const std::vector<cplx> zeros = {1.0, 1.0, -4.0};
    Siso s = companionSystem(poles, zeros, 2.0);
    mixStates<CMat>(&s.a, &s.b, &s.c, nullptr, rng, false);
    Checked r =
        zerosAndSensitivities(request(realPart(s.a), realPart(s.b), realPart(s.c), realPart(s.d)));
    expectSameZeros(r.zeros, zeros, 1e-5);
    for (size_t k = 0; k < r.zeros.size(); ++k)
      EXPECT_FALSE(r.s.uncertain[k]) << r.zeros[k] << " moved " << r.s.movement[k];
  }
  {
    SCOPED_TRACE("descriptor system with an invertible E, mixed on both sides");
    const std::vector<cplx> poles = {-1.0, -2.0, -3.0, -4.0};
    const std::vector<cplx> zeros = {-0.5, 2.0, 2.0};
    Siso s = companionSystem(poles, zeros, 1.0);
    RMat a = realPart(s.a), b = realPart(s.b), c = realPart(s.c), d = realPart(s.d);
    RMat e = identity<double>(4);
    mixStates<RMat>(&a, &b, &c, &e, rng, false);
    const RMat left = rng.real(4, 4);  // the pencil's rows: (L A, L E, L B)
    a = left * a;
    e = left * e;
    b = left * b;
    Checked r = zerosAndSensitivities(request(a, b, c, d, &e));
    expectSameZeros(r.zeros, zeros, 1e-5);
    for (size_t k = 0; k < r.zeros.size(); ++k)
      EXPECT_FALSE(r.s.uncertain[k]) << r.zeros[k] << " moved " << r.s.movement[k];
  }
  {
    SCOPED_TRACE("descriptor example with a singular E");
    RMat a, e, b, c, d;
    slicotDescriptorExample(&a, &e, &b, &c, &d);
    Checked r = zerosAndSensitivities(request(a, b, c, d, &e));
    expectSameZeros(r.zeros, {1.0}, 1e-10);
    ASSERT_EQ(r.s.uncertain.size(), 1u);
    EXPECT_FALSE(r.s.uncertain[0]) << r.s.movement[0];
  }
}

TEST(ZeroSensitivity, SameRequestSameFiguresAlsoConcurrently) {
  Rng rng(11);
  Siso s = companionSystem({-1.0, -2.0, -3.0, -4.0}, {0.5}, 1.0);
  mixStates<CMat>(&s.a, &s.b, &s.c, nullptr, rng, true);
  const Request r = request(s.a, s.b, s.c, s.d);
  const Checked first = zerosAndSensitivities(r);
  ASSERT_FALSE(first.zeros.empty());
  // Again, from a copy of the arrays (other addresses), and on several threads at once.
  const Request copy = request(s.a, s.b, s.c, s.d);
  const Checked again = zerosAndSensitivities(copy);
  EXPECT_EQ(again.s.movement, first.s.movement);
  auto runs = runOnThreads(8, 4, [&](size_t) {
    return check::zeroSensitivities(&hxFunction, r.inputs(), first.zeros).movement;
  });
  for (const auto& m : runs) EXPECT_EQ(m, first.s.movement);
  // The movements are measured, not a constant: the true zero moves, if only a little.
  for (size_t k = 0; k < first.zeros.size(); ++k) {
    if (std::abs(first.zeros[k] - 0.5) < 1e-6) {
      EXPECT_GT(first.s.movement[k], 0.0);
    }
  }
}

// ---- The perturbed requests, seen by stand-in entries ------------------------------------

// What a stand-in entry was sent, one copy of the six inputs per call (single-threaded
// tests only).
std::vector<std::vector<host::ArrayPtr>> seen;

host::ArrayPtr copyOf(const haArray* a) {
  const haSize count = a->dims[0] * a->dims[1];
  host::ArrayPtr out = a->imagPart ? host::complexMatrix(a->dims[0], a->dims[1], {}, {})
                                   : host::realMatrix(a->dims[0], a->dims[1]);
  out->flags = a->flags;
  if (count) std::memcpy(out->realPart, a->realPart, count * sizeof(double));
  if (count && a->imagPart) std::memcpy(out->imagPart, a->imagPart, count * sizeof(double));
  return out;
}

// Records its inputs and answers the single zero 2 with rank 1.
void recordingEntry(int nlhs, haArray* plhs[], int nrhs, const haArray* prhs[]) {
  std::vector<host::ArrayPtr> inputs;
  for (int k = 0; k < nrhs; ++k) inputs.push_back(copyOf(prhs[k]));
  seen.push_back(std::move(inputs));
  plhs[0] = haCreateDoubleMatrix_730(1, 1, haReal);
  plhs[0]->realPart[0] = 2.0;
  if (nlhs > 1) plhs[1] = haCreateDoubleScalar(1.0);
}

void failingEntry(int, haArray*[], int, const haArray*[]) {
  hxErrMsgIdAndTxt("vantor:UnexpectedFailure", "Reduction step failed.");
}

void noZerosEntry(int nlhs, haArray* plhs[], int, const haArray*[]) {
  plhs[0] = haCreateDoubleMatrix_730(0, 1, haReal);
  if (nlhs > 1) plhs[1] = haCreateDoubleScalar(1.0);
}

TEST(ZeroSensitivity, EachDrawPerturbsEveryEntryOfTheFiveMatricesAndNothingElse) {
  // A complex A with a structural zero and an entry near the end of the double range, a
  // real B, C, D, a complex E whose imaginary parts are zero; tol 1e-9.
  CMat a(2, 2);
  a(0, 0) = cplx(1, -2);
  a(1, 0) = std::numeric_limits<double>::max();
  a(1, 1) = cplx(0, 3);
  RMat b(2, 1), c(1, 2), d(1, 1);
  b(0, 0) = 1, b(1, 0) = -4, c(0, 0) = 0.5, c(0, 1) = 1e-300, d(0, 0) = 7;
  CMat e = identity<cplx>(2);
  Request r;
  r.arrays[0] = toHost(a);
  r.arrays[1] = toHost(b);
  r.arrays[2] = toHost(c);
  r.arrays[3] = toHost(d);
  r.arrays[4] = toHost(e);
  r.arrays[5] = host::scalar(1e-9);
  seen.clear();
  check::ZeroSensitivities s = check::zeroSensitivities(&recordingEntry, r.inputs(), {2.0});
  ASSERT_EQ(seen.size(), static_cast<size_t>(check::kPerturbationDraws));
  EXPECT_EQ(s.movement, std::vector<double>{0.0});  // the stand-in's zero never moves
  EXPECT_EQ(s.uncertain, std::vector<bool>{false});
  for (size_t draw = 0; draw < seen.size(); ++draw) {
    ASSERT_EQ(seen[draw].size(), 6u);
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE("draw " + std::to_string(draw) + ", input " + std::to_string(k));
      const haArray* x = r.arrays[k].get();
      const haArray* y = seen[draw][k].get();
      ASSERT_EQ(y->dims[0], x->dims[0]);
      ASSERT_EQ(y->dims[1], x->dims[1]);
      EXPECT_EQ(y->flags, x->flags);
      EXPECT_EQ(y->imagPart != nullptr, x->imagPart != nullptr);
      for (haSize i = 0; i < x->dims[0] * x->dims[1]; ++i) {
        const cplx xv(x->realPart[i], x->imagPart ? x->imagPart[i] : 0.0);
        const cplx yv(y->realPart[i], y->imagPart ? y->imagPart[i] : 0.0);
        if (k == 5 || xv == 0.0) {
          EXPECT_EQ(yv, xv);  // the tolerance and structural zeros are kept
          continue;
        }
        ASSERT_TRUE(std::isfinite(yv.real()) && std::isfinite(yv.imag()));
        // One real factor per entry: both parts move together, by about delta.
        const double f = xv.real() != 0 ? yv.real() / xv.real() : yv.imag() / xv.imag();
        EXPECT_NE(f, 1.0);
        EXPECT_LT(std::abs(f - 1.0), 10 * check::kPerturbationSize);
        if (xv.real() != 0 && xv.imag() != 0) {
          EXPECT_DOUBLE_EQ(yv.imag() / xv.imag(), f);
        }
      }
    }
  }
  // The draws differ from one another.
  EXPECT_NE(seen[0][1]->realPart[0], seen[1][1]->realPart[0]);
  seen.clear();
}

TEST(ZeroSensitivity, ZerosWithoutCounterpartMoveByOne) {
  Request r = request(RMat(1, 1), RMat(1, 1), RMat(1, 1), identity<double>(1));
  for (hxEntry entry : {&failingEntry, &noZerosEntry}) {
    check::ZeroSensitivities s = check::zeroSensitivities(entry, r.inputs(), {1.0, cplx(0, 5)});
    EXPECT_EQ(s.movement, (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(s.uncertain, (std::vector<bool>{true, true}));
  }
  // A counterpart farther than the zero's own size counts as none: the stand-in answers 2.
  check::ZeroSensitivities s =
      check::zeroSensitivities(&recordingEntry, r.inputs(), {-1e-3, 1.5, 100.0});
  seen.clear();
  ASSERT_EQ(s.movement.size(), 3u);
  EXPECT_EQ(s.movement[0], 1.0);  // |dz| = 2.001 against max(1, |z|) = 1: capped
  EXPECT_DOUBLE_EQ(s.movement[1], 0.5 / 1.5);
  EXPECT_DOUBLE_EQ(s.movement[2], 0.98);
  // No zeros: nothing to perturb, no call.
  check::ZeroSensitivities none = check::zeroSensitivities(&recordingEntry, r.inputs(), {});
  EXPECT_TRUE(none.movement.empty() && none.uncertain.empty() && seen.empty());
}

}  // namespace
