// The independent normal rank of the check: the rank of the system pencil at random
// points, in double and, where double cannot decide, in extended precision.
#include <gtest/gtest.h>

#include "fortran.h"
#include "normal_rank.h"
#include "support.h"

using namespace testing_support;

namespace {

// The check takes LAPACK's zgesvd by address; this test links LAPACK.
const check::Zgesvd kZgesvd = reinterpret_cast<check::Zgesvd>(&FNAME(zgesvd));

check::Matrix toCheck(const CMat& x) { return {x.rows, x.cols, x.v}; }
CMat fromRows(int rows, int cols, std::initializer_list<double> v) {
  CMat x(rows, cols);
  auto it = v.begin();
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) x(i, j) = *it++;
  return x;
}
check::System system(const CMat& a, const CMat& b, const CMat& c, const CMat& d,
                     const CMat& e = CMat()) {
  return {toCheck(a), toCheck(b), toCheck(c), toCheck(d), toCheck(e)};
}

// G = (s - 1)(s + 2) / ((s + 1)(s + 3)(s + 4)) in companion form.
Siso siso() { return companionSystem({-1.0, -3.0, -4.0}, {1.0, -2.0}, 1.0); }

}  // namespace

// Systems whose normal rank is known exactly: each is decided, and in extended precision
// exactly when some singular value is zero (rank below the pencil's smaller dimension).
TEST(NormalRank, KnownRanksAreDecided) {
  const Siso g = siso();
  CMat b2(3, 2), c2(2, 3), d22(2, 2), ctall(2, 3), dtall(2, 1);
  for (int i = 0; i < 3; ++i) {
    b2(i, 0) = g.b(i, 0);
    b2(i, 1) = 2.0 * g.b(i, 0);
    c2(0, i) = g.c(0, i);
    c2(1, i) = 3.0 * g.c(0, i);
    ctall(0, i) = g.c(0, i);
    ctall(1, i) = 3.0 * g.c(0, i);
  }
  dtall(1, 0) = 1.0;
  Rng rng(5);
  const CMat empty;
  struct Case {
    const char* name;
    check::System s;
    int rank;
    bool extended;
  } cases[] = {
      {"siso", system(g.a, g.b, g.c, g.d), 1, false},
      {"g [1 2; 3 6]", system(g.a, b2, c2, d22), 1, true},
      {"[g; 3g + 1]", system(g.a, g.b, ctall, dtall), 1, false},
      {"descriptor E = 2I", system(g.a, g.b, g.c, g.d, scaled(identity<cplx>(3), cplx(2.0))), 1,
       false},
      {"random complex 6 states, 3 x 2",
       system(rng.complex(6, 6), rng.complex(6, 2), rng.complex(3, 6), rng.complex(3, 2)), 2,
       false},
      {"no states, D of rank 1",
       system(empty, CMat(0, 2), CMat(2, 0), fromRows(2, 2, {1, 2, 2, 4})), 1, true},
      {"no states, D zero", system(empty, CMat(0, 2), CMat(2, 0), CMat(2, 2)), 0, true},
      {"B = 0", system(g.a, CMat(3, 1), g.c, CMat(1, 1)), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const check::RankVerdict v = check::independentNormalRank(c.s, kZgesvd);
    EXPECT_TRUE(v.decided);
    EXPECT_EQ(v.rank, c.rank);
    EXPECT_EQ(v.extended, c.extended);
    EXPECT_FALSE(v.belowDouble);  // the nonzero values are plain in double
  }
}

// The dual of a 5-state model with three inputs and outputs, whose reduction reports rank
// 2: plainly rank 3 at a random point, in double. G = (s+2)/((s+1)(s+3)(s+4)(s+5)) in
// coordinates of condition 1e8 (integer data): its pencil is within 1e-17 of a singular
// one, so the rank is either the right one or undecided, never the reduction's 0.
TEST(NormalRank, RanksTheReductionGotWrong) {
  const CMat a =
      fromRows(5, 5, {0, 0, 0, 0, 0, 0,       -0.0538, 0,  0.0485, -0.2909, 1.132,  -0.1712, 0,
                      0, 0, 0, 0, 1, -0.8556, 1.0532,  -1, 0.0705, 0,       -1.013, -0.6859});
  CMat b(5, 3);
  for (int i = 0; i < 3; ++i) b(i, i) = 1.0;
  const CMat c =
      fromRows(3, 5, {0, -0.12, 0, 4.419, 1.575, 0, 1, 0, 0, 0, 0, 0, 0, -1.665, -0.0732});
  const check::RankVerdict dual =
      check::independentNormalRank(system(a, b, c, CMat(3, 3)), kZgesvd);
  EXPECT_TRUE(dual.decided);
  EXPECT_EQ(dual.rank, 3);
  EXPECT_FALSE(dual.extended);

  const CMat ma = fromRows(
      4, 4,
      {190535852, -18281141, 2221754, 454089, 2267432697, -217550956, 26439526, 5403793, 2343912116,
       -224888843, 27331317, 5586062, -132689562, 12731028, -1547236, -316226});
  const CMat mb = fromRows(4, 1, {-10, -119, -123, 7});
  const CMat mc = fromRows(1, 4, {741398, -71134, 8645, 1767});
  const check::RankVerdict mixed =
      check::independentNormalRank(system(ma, mb, mc, CMat(1, 1)), kZgesvd);
  EXPECT_TRUE(mixed.extended);
  if (mixed.decided) {
    EXPECT_EQ(mixed.rank, 1);
    EXPECT_TRUE(mixed.belowDouble);  // its one is seen only in extended precision
  }
}

// Entries at the ends of the double range: points where the pencil overflows are left
// out, and what is decided is right.
TEST(NormalRank, ExtremeEntries) {
  const double big = 1.7976931348623157e308;
  const CMat a = fromRows(2, 2, {big, 0, 0, 1}), b = fromRows(2, 1, {1, 1}),
             c = fromRows(1, 2, {1, 1});
  const check::RankVerdict v = check::independentNormalRank(system(a, b, c, CMat(1, 1)), kZgesvd);
  if (v.decided) {
    EXPECT_EQ(v.rank, 1);
  }
  const CMat t = fromRows(1, 1, {1e-300});
  const check::RankVerdict tiny = check::independentNormalRank(system(t, t, t, t), kZgesvd);
  EXPECT_TRUE(tiny.decided);
  EXPECT_EQ(tiny.rank, 1);
}
