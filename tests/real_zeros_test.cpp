// Zeros of real standard and descriptor systems whose zeros are known independently.
#include <cmath>
#include <cstdio>
#include <limits>

#include "examples.h"
#include "real_zeros.h"
#include "support.h"

namespace {
using namespace testing_support;

// A real system mixed by a random state transformation T: (T A T^-1, T B, C T^-1, D).
struct RealSystem {
  RMat a, b, c, d;
};

RealSystem mixed(const Siso& s, Rng& rng) {
  RMat t = rng.real(s.a.rows, s.a.rows);
  for (int i = 0; i < t.rows; ++i) t(i, i) += 4.0;  // well conditioned
  RMat ti = inverse(t);
  return {t * realPart(s.a) * ti, t * realPart(s.b), realPart(s.c) * ti, realPart(s.d)};
}

const std::vector<cplx> kPoles = {-1.0, -2.0, cplx(-0.5, 1.0), cplx(-0.5, -1.0), -3.0, 0.7};

TEST(RealZeros, SisoCompanionFormMixedByAStateTransformation) {
  const std::vector<cplx> zeros = {1.0, -4.0, cplx(0.25, 1.5), cplx(0.25, -1.5), 2.5};
  Rng rng(1);
  RealSystem s = mixed(companionSystem(kPoles, zeros, 3.0), rng);
  ZerosResult r = computeZeros(s.a, s.b, s.c, s.d);
  expectSameZeros(r.zeros, zeros, 1e-8);
  EXPECT_EQ(r.rank, 1);
  EXPECT_FALSE(r.realOutput);
}

TEST(RealZeros, SisoWithFeedthrough) {
  // (N0 + d*den)/den with N0 = d*(prod(s - z) - den): the zeros are the n chosen z.
  const std::vector<cplx> zeros = {0.5, -1.5, 3.0, cplx(1.0, 2.0), cplx(1.0, -2.0), -6.0};
  const double dval = -2.0;
  std::vector<cplx> target = polyFromRoots(zeros), den = polyFromRoots(kPoles);
  Siso s = companionSystem(kPoles, {}, 0.0);
  for (int j = 0; j < 6; ++j) s.c(0, j) = dval * (target[j] - den[j]);
  s.d(0, 0) = dval;
  Rng rng(2);
  RealSystem m = mixed(s, rng);
  ZerosResult r = computeZeros(m.a, m.b, m.c, m.d);
  expectSameZeros(r.zeros, zeros, 1e-8);
  EXPECT_EQ(r.rank, 1);
}

TEST(RealZeros, NoFiniteZeros) {
  Rng rng(3);
  RealSystem s = mixed(companionSystem(kPoles, {}, 2.0), rng);
  // Relative degree 6: after the mixing, the rank decisions of the infinite zeros need a
  // tolerance above the reduction's default, which finds two spurious zeros near 1e7.
  ZerosResult r = computeZeros(s.a, s.b, s.c, s.d, static_cast<RMat*>(nullptr), 1e-12);
  EXPECT_TRUE(r.zeros.empty());
  EXPECT_EQ(r.rank, 1);
  EXPECT_TRUE(r.realOutput);
}

TEST(RealZeros, SlicotMimoExample) {
  RMat a, b, c, d;
  slicotStandardExample(&a, &b, &c, &d);
  ZerosResult r = computeZeros(a, b, c, d);
  expectSameZeros(r.zeros, {2.0, -1.0}, 1e-10);
  EXPECT_EQ(r.rank, 2);
  EXPECT_TRUE(r.realOutput);
}

// A square MIMO system: SISO blocks on the diagonal, mixed by random input, output and
// state transformations. Its zeros are the union of the blocks' zeros.
TEST(RealZeros, BlockDiagonalMimoMixedByInputAndOutputTransformations) {
  const std::vector<cplx> z1 = {1.0, cplx(-2.0, 0.5), cplx(-2.0, -0.5)}, z2 = {3.0, -0.25};
  Siso s1 = companionSystem({-1.0, -2.0, -3.0, -4.0}, z1, 1.0);
  Siso s2 = companionSystem({-5.0, cplx(-1.0, 1.0), cplx(-1.0, -1.0)}, z2, -2.0);
  RMat a(7, 7), b(7, 2), c(2, 7), d(2, 2);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) a(i, j) = s1.a(i, j).real();
    b(i, 0) = s1.b(i, 0).real();
    c(0, i) = s1.c(0, i).real();
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) a(4 + i, 4 + j) = s2.a(i, j).real();
    b(4 + i, 1) = s2.b(i, 0).real();
    c(1, 4 + i) = s2.c(0, i).real();
  }
  Rng rng(4);
  RMat t = rng.real(7, 7), u = rng.real(2, 2), v = rng.real(2, 2);
  for (int i = 0; i < 7; ++i) t(i, i) += 5.0;
  RMat ti = inverse(t);
  ZerosResult r = computeZeros(RMat(t * a * ti), RMat(t * b * u), RMat(v * c * ti), d);
  std::vector<cplx> want = z1;
  want.insert(want.end(), z2.begin(), z2.end());
  expectSameZeros(r.zeros, want, 1e-7);
  EXPECT_EQ(r.rank, 2);
}

// Without inputs the zeros are the unobservable modes; without outputs the
// uncontrollable ones. The transfer matrix is empty: rank 0.
// The reduction's first rank decisions fall short on the dual of a 5-state model with
// three inputs and three outputs (rank 2 at every tolerance, where the pencil at a random
// point is plainly of rank 5 + 3): the module reduces the dual system too when the rank
// is below min(m, p), and the transfer matrix and its transpose give the same rank and
// the same (here no) zeros. A rank-deficient system keeps its rank: G = g [1 2; 3 6].
TEST(RealZeros, RankFromTheSystemAndItsDual) {
  RMat a(5, 5), b(5, 3), c(3, 5), d(3, 3);
  const double av[5][5] = {{0, 0, 0, 0, 0},
                           {0, -0.0538, 0, 0.0485, -0.2909},
                           {1.132, -0.1712, 0, 0, 0},
                           {0, 0, 1, -0.8556, 1.0532},
                           {-1, 0.0705, 0, -1.013, -0.6859}};
  const double cv[3][5] = {
      {0, -0.12, 0, 4.419, 1.575}, {0, 1, 0, 0, 0}, {0, 0, 0, -1.665, -0.0732}};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) a(i, j) = av[i][j];
  for (int i = 0; i < 3; ++i) {
    b(i, i) = 1.0;
    for (int j = 0; j < 5; ++j) c(i, j) = cv[i][j];
  }
  auto transpose = [](const RMat& x) {
    RMat y(x.cols, x.rows);
    for (int i = 0; i < x.rows; ++i)
      for (int j = 0; j < x.cols; ++j) y(j, i) = x(i, j);
    return y;
  };
  for (double tol : {0.0, 1e-12, 1e-8}) {
    SCOPED_TRACE(tol);
    const ZerosResult dual = computeZeros(a, b, c, d, static_cast<const RMat*>(nullptr), tol);
    const ZerosResult original = computeZeros(transpose(a), transpose(c), transpose(b),
                                              transpose(d), static_cast<const RMat*>(nullptr), tol);
    EXPECT_EQ(dual.rank, 3);
    EXPECT_EQ(original.rank, 3);
    EXPECT_EQ(dual.zeros.size(), 0u);
    EXPECT_EQ(original.zeros.size(), 0u);
  }
  const std::vector<cplx> zeros = {-1.0, 2.0};
  const Siso g = companionSystem({-3.0, -4.0, -5.0}, zeros, 1.0);
  const RMat ga = realPart(g.a), gb = realPart(g.b), gc = realPart(g.c);
  RMat b2(3, 2), c2(2, 3), d2(2, 2);
  for (int i = 0; i < 3; ++i) {
    b2(i, 0) = gb(i, 0);
    b2(i, 1) = 2.0 * gb(i, 0);
    c2(0, i) = gc(0, i);
    c2(1, i) = 3.0 * gc(0, i);
  }
  const ZerosResult r = computeZeros(ga, b2, c2, d2);
  EXPECT_EQ(r.rank, 1);
  expectSameZeros(r.zeros, zeros, 1e-10);
}

TEST(RealZeros, NoInputsOrNoOutputs) {
  RMat a(3, 3);
  a(0, 0) = 1.0;
  a(1, 1) = 2.0;
  a(2, 2) = 3.0;
  RMat c(1, 3);
  c(0, 0) = 1.0;
  c(0, 1) = 1.0;
  ZerosResult noInputs = computeZeros(a, RMat(3, 0), c, RMat(1, 0));
  expectSameZeros(noInputs.zeros, {3.0}, 1e-12);
  EXPECT_EQ(noInputs.rank, 0);
  RMat b(3, 1);
  b(0, 0) = 1.0;
  b(2, 0) = 1.0;
  ZerosResult noOutputs = computeZeros(a, b, RMat(0, 3), RMat(0, 1));
  expectSameZeros(noOutputs.zeros, {2.0}, 1e-12);
  EXPECT_EQ(noOutputs.rank, 0);
}

TEST(RealZeros, EmptySystem) {
  ZerosResult r = computeZeros(RMat(0, 0), RMat(0, 2), RMat(3, 0), RMat(3, 2));
  EXPECT_TRUE(r.zeros.empty());
  EXPECT_EQ(r.rank, 0);  // D = 0
  RMat d(2, 2);
  d(0, 0) = 1.0;
  d(1, 1) = 2.0;
  EXPECT_EQ(computeZeros(RMat(0, 0), RMat(0, 2), RMat(2, 0), d).rank, 2);
}

TEST(DescriptorZeros, SlicotExample) {
  RMat a, e, b, c, d;
  slicotDescriptorExample(&a, &e, &b, &c, &d);
  ZerosResult r = computeZeros(a, b, c, d, &e, 1e-7);
  expectSameZeros(r.zeros, {1.0}, 1e-8);
  EXPECT_EQ(r.rank, 2);
}

TEST(DescriptorZeros, ScaledIdentityE) {
  Rng rng(5);
  RealSystem s = mixed(companionSystem(kPoles, {1.0, cplx(-1.0, 2.0), cplx(-1.0, -2.0)}, 1.5), rng);
  ZerosResult standard = computeZeros(s.a, s.b, s.c, s.d);
  // E = I is the standard system.
  RMat eye = identity<double>(6);
  ZerosResult withIdentity = computeZeros(s.a, s.b, s.c, s.d, &eye);
  expectSameZeros(withIdentity.zeros, standard.zeros, 1e-9);
  EXPECT_EQ(withIdentity.rank, standard.rank);
  // E = 2I: A - s*2I = 2(A/2 - sI), the zeros are halved.
  RMat twice = scaled(eye, 2.0);
  ZerosResult withTwice = computeZeros(s.a, s.b, s.c, s.d, &twice);
  std::vector<cplx> half;
  for (cplx z : standard.zeros) half.push_back(z / 2.0);
  expectSameZeros(withTwice.zeros, half, 1e-9);
  EXPECT_EQ(withTwice.rank, standard.rank);
  // (kA, kI) = k(A - sI): the zeros of the standard system, whatever the size of k.
  for (double k : {2.0, 1e-3, 7e5}) {
    RMat e = scaled(eye, k), a = scaled(s.a, k);
    ZerosResult r = computeZeros(a, s.b, s.c, s.d, &e);
    expectSameZeros(r.zeros, standard.zeros, 1e-9);
    EXPECT_EQ(r.rank, standard.rank);
  }
}

TEST(DescriptorZeros, InvertibleEEqualsTheStandardSystemOfEInverse) {
  Rng rng(6);
  RealSystem s =
      mixed(companionSystem(kPoles, {2.0, -0.5, cplx(0.0, 1.0), cplx(0.0, -1.0)}, 1.0), rng);
  RMat e = rng.real(6, 6);
  for (int i = 0; i < 6; ++i) e(i, i) += 4.0;
  // (E A', E B') has the zeros of (A', B') for the descriptor matrix E.
  ZerosResult standard = computeZeros(s.a, s.b, s.c, s.d);
  RMat ea = e * s.a, eb = e * s.b;
  ZerosResult r = computeZeros(ea, eb, s.c, s.d, &e);
  expectSameZeros(r.zeros, standard.zeros, 1e-8);
  EXPECT_EQ(r.rank, standard.rank);
}

TEST(DescriptorZeros, ZeroEHasNoFiniteZeros) {
  Rng rng(7);
  RMat a = rng.real(3, 3), b = rng.real(3, 1), c = rng.real(1, 3), d(1, 1), e(3, 3);
  ZerosResult r = computeZeros(a, b, c, d, &e);
  EXPECT_TRUE(r.zeros.empty());
}

// Pencil eigenvalues into zeros: real ones, conjugate pairs from the first entry alone,
// and the unpaired last entry that only a failed iteration leaves.
TEST(RealZeros, EigenvaluesIntoZeros) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> ar, ai, beta;
    std::vector<cplx> want;
  } cases[] = {
      {"Real", {3.0, -1.0}, {0.0, 0.0}, {2.0, 4.0}, {1.5, -0.25}},
      {"PairWithNegativeBeta", {1.5, 99.0}, {3.0, 99.0}, {-1.5, 99.0}, {cplx(-1, 2), cplx(-1, -2)}},
      {"PairBetweenReals",
       {1.0, 2.0, 2.0, 5.0},
       {0.0, -4.0, 4.0, 0.0},
       {1.0, 2.0, 2.0, 5.0},
       {1.0, cplx(1, 2), cplx(1, -2), 1.0}},
      {"UnpairedLast", {1.0, 2.0}, {0.0, -6.0}, {1.0, 2.0}, {1.0, cplx(1, -3)}},
      {"InfiniteReal", {1.0}, {0.0}, {0.0}, {inf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int nu = static_cast<int>(c.ar.size());
    // One guard element past the nu zeros must stay untouched.
    std::vector<double> re(nu + 1, 7.0), im(nu + 1, 7.0);
    std::fill(im.begin(), im.begin() + nu, 0.0);
    formRealPencilZeros(nu, c.ar.data(), c.ai.data(), c.beta.data(), re.data(), im.data());
    for (int k = 0; k < nu; ++k) {
      EXPECT_EQ(re[k], c.want[k].real()) << k;
      EXPECT_EQ(im[k], c.want[k].imag()) << k;
    }
    EXPECT_EQ(re[nu], 7.0);
    EXPECT_EQ(im[nu], 7.0);
  }
  // 0/0 is NaN and nothing is reported.
  double ar = 0.0, ai = 0.0, beta = 0.0, re = 1.0, im = 0.0;
  formRealPencilZeros(1, &ar, &ai, &beta, &re, &im);
  EXPECT_TRUE(std::isnan(re));
}

// The accepted tolerance range reaches every routine as a legal argument: at both ends
// of the range and for empty dimensions, the call returns and prints nothing.
TEST(RealZeros, AcceptedTolerancesAndEmptyShapesPrintNothing) {
  Rng rng(8);
  struct Shape {
    int n, m, p;
  } shapes[] = {{0, 2, 2}, {3, 0, 2}, {3, 2, 0}, {3, 2, 2}, {0, 0, 0}, {3, 0, 0}};
  for (const Shape& s : shapes) {
    for (bool descriptor : {false, true}) {
      if (descriptor && s.n == 0) continue;  // an empty E is a standard system
      for (double tol : {0.0, 1.0}) {
        SCOPED_TRACE(::testing::Message() << s.n << " " << s.m << " " << s.p << " descriptor "
                                          << descriptor << " tol " << tol);
        RMat a = rng.real(s.n, s.n), b = rng.real(s.n, s.m), c = rng.real(s.p, s.n),
             d = rng.real(s.p, s.m), e = rng.real(s.n, s.n);
        ZerosResult r;
        std::string printed =
            capturedStdout([&] { r = computeZeros(a, b, c, d, descriptor ? &e : nullptr, tol); });
        EXPECT_EQ(printed, "");
        EXPECT_GE(r.rank, 0);
        EXPECT_LE(r.rank, std::min(s.m, s.p));
      }
    }
  }
}

// A tolerance near 1 makes the descriptor reduction judge A - sE singular; the rank
// count is then 0, never negative.
TEST(DescriptorZeros, RankCountIsNeverNegative) {
  RMat a, e, b, c, d;
  slicotDescriptorExample(&a, &e, &b, &c, &d);
  for (double tol : {0.5, 0.9, 0.999, 1.0}) {
    ZerosResult r = computeZeros(a, b, c, d, &e, tol);
    EXPECT_GE(r.rank, 0) << tol;
  }
}

// Zeros do not depend on the balance factors: blocks near the ends of the double range
// (powers of two, so that the moderate copy is exact) give the zeros of that copy.
TEST(RealZeros, ExtremeMagnitudesGiveTheZerosOfAModerateCopy) {
  const std::vector<cplx> zeros = {1.0, -2.0, cplx(0.5, 1.0), cplx(0.5, -1.0)};
  Rng rng(9);
  RealSystem s = mixed(companionSystem(kPoles, zeros, 1.0), rng);
  const double dval = 0.75;
  struct Case {
    const char* name;
    int eb, ec, ed;  // B scaled by 2^eb, C by 2^ec, D (dval) by 2^ed
  } cases[] = {
      {"ProductOfNormsOverflows", 680, 680, 0},     // b*c beyond the range
      {"ProductOfNormsUnderflows", -680, -680, 0},  // b*c below it, D zero
      {"RatioOfNormsOverflows", -1000, 1000, 0},    // c/b beyond the range
      {"FourADAndProductOverflow", 510, 510, 1020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RMat b = scaled(s.b, std::ldexp(1.0, c.eb)), cm = scaled(s.c, std::ldexp(1.0, c.ec));
    RMat d(1, 1);
    if (c.ed) d(0, 0) = std::ldexp(dval, c.ed);
    // The moderate copy: the same system with B and C scaled back and D scaled by the
    // product, which leaves the zeros unchanged.
    RMat dm(1, 1);
    if (c.ed) dm(0, 0) = std::ldexp(dval, c.ed - c.eb - c.ec);
    ZerosResult moderate = computeZeros(s.a, s.b, s.c, dm);
    ZerosResult r = computeZeros(s.a, b, cm, d);
    ASSERT_FALSE(moderate.zeros.empty());
    for (cplx z : r.zeros) ASSERT_TRUE(std::isfinite(z.real()) && std::isfinite(z.imag())) << z;
    expectSameZeros(r.zeros, moderate.zeros, 1e-7);
    EXPECT_EQ(r.rank, moderate.rank);
  }
}

// A subnormal descriptor matrix: the scale a/|E| (a >= 1) would overflow and turn E
// into infinities. G(s) = 1/(s e - 3t) + 2/(s e - 5t) with t = 2^-1030 and e = 2^-1040
// has the one zero s = (11/3) t/e = 11/3 * 1024, as has its exactly rescaled copy.
TEST(DescriptorZeros, SubnormalEKeepsItsZeros) {
  const double t = std::ldexp(1.0, -1030), e = std::ldexp(1.0, -1040);
  RMat a(2, 2), em(2, 2), b(2, 1), c(1, 2), d(1, 1);
  a(0, 0) = 3 * t;
  a(1, 1) = 5 * t;
  em(0, 0) = em(1, 1) = e;
  b(0, 0) = 1.0;
  b(1, 0) = 2.0;
  c(0, 0) = c(0, 1) = 1.0;
  const double want = 11.0 / 3.0 * 1024.0;
  ZerosResult r = computeZeros(a, b, c, d, &em);
  expectSameZeros(r.zeros, {want}, 1e-12);
  RMat a1 = scaled(scaled(a, std::ldexp(1.0, 515)), std::ldexp(1.0, 515)),
       e1 = scaled(scaled(em, std::ldexp(1.0, 515)), std::ldexp(1.0, 515));
  expectSameZeros(computeZeros(a1, b, c, d, &e1).zeros, {want}, 1e-12);
}

// Concurrent requests on several threads give the results of the same requests made
// one after another.
TEST(RealZeros, ConcurrentRequestsMatchSequentialOnes) {
  // Square systems, so that each has zeros to compare: 12 with a random D, 12 - 3 with
  // D = 0; the descriptor ones with a random E as many.
  Rng rng(12);
  std::vector<RealSystem> systems;
  std::vector<RMat> es;
  for (int k = 0; k < 16; ++k) {
    systems.push_back(
        {rng.real(12, 12), rng.real(12, 3), rng.real(3, 12), k % 2 ? RMat(3, 3) : rng.real(3, 3)});
    es.push_back(k % 4 >= 2 ? rng.real(12, 12) : RMat());
  }
  auto solve = [&](size_t k) {
    const RMat* e = es[k].v.empty() ? nullptr : &es[k];
    return computeZeros(systems[k].a, systems[k].b, systems[k].c, systems[k].d, e);
  };
  std::vector<ZerosResult> sequential;
  for (size_t k = 0; k < systems.size(); ++k) {
    sequential.push_back(solve(k));
    ASSERT_EQ(sequential[k].zeros.size(), k % 2 ? 9u : 12u) << k;
  }
  std::vector<ZerosResult> parallel = runOnThreads(systems.size(), 4, solve);
  for (size_t k = 0; k < systems.size(); ++k) {
    EXPECT_EQ(parallel[k].rank, sequential[k].rank);
    EXPECT_EQ(parallel[k].zeros, sequential[k].zeros) << k;
  }
}

}  // namespace
