// The complex path: layout helpers, compound matrix and pertransposition, the quotient
// of eigenvalue parts, and the zeros of complex systems against known zeros and
// against SLICOT's own complex driver.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "complex_zeros.h"
#include "examples.h"
#include "interleaved.h"
#include "slicot_complex_reference.h"
#include "support.h"

namespace {
using namespace testing_support;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

double* raw(CMat& x) { return reinterpret_cast<double*>(x.v.data()); }

// Same double, NaN matching NaN and the sign of a zero counting.
bool sameDouble(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  return got == want && std::signbit(got) == std::signbit(want);
}

// ---- complexQuotient ----

struct QuotientCase {
  double ar, ai, br, bi, zr, zi;
};

TEST(ComplexQuotient, FollowsItsCaseTable) {
  const QuotientCase cases[] = {
      // real denominator
      {0, 3, 2, 0, +0.0, 1.5},
      {0, 0, -2, 0, -0.0, +0.0},
      {6, -4, 2, 0, 3, -2},
      {-3, 0, 2, -0.0, -1.5, +0.0},
      // imaginary denominator
      {3, 0, 0, 4, +0.0, -0.75},
      {0, 2, 0, 4, 0.5, +0.0},
      {1, 2, 0, 4, 0.5, -0.25},
      {0, 0, -0.0, -2, -0.0, +0.0},
      // |bi| < |br|: (1 + 2i) / (2 + i) = 0.8 + 0.6i
      {1, 2, 2, 1, 0.8, 0.6},
      // |bi| = |br|, the signs of beta's parts in place of the ratio
      {2, 0, 1, 1, 1, -1},
      {1, 0, -1, -1, -0.5, 0.5},
      {0, 4, -2, 2, 1, -1},
      // |bi| > |br|: (3 + i) / (1 + 2i) = 1 - i
      {3, 1, 1, 2, 1, -1},
      // zero denominators: IEEE division
      {1, 0, 0, 0, inf, +0.0},
      {0, 1, 0, 0, +0.0, inf},
      {-2, 3, 0, 0, -inf, inf},
      {0, 0, 0, 0, nan, +0.0},
      {1, 0, -0.0, 0, -inf, +0.0},
      {1, -1, -0.0, -0.0, -inf, inf},
      // a NaN in beta
      {1, 1, nan, 1, nan, nan},
  };
  for (const QuotientCase& c : cases) {
    const double alpha[2] = {c.ar, c.ai}, beta[2] = {c.br, c.bi};
    double z[2] = {-7.0, -7.0};
    complexQuotient(alpha, beta, z);
    // Every operand is chosen so that each step is exact or correctly rounded: the
    // results are compared bit for bit, the signs of zeros included.
    EXPECT_TRUE(sameDouble(z[0], c.zr) && sameDouble(z[1], c.zi))
        << "(" << c.ar << ", " << c.ai << ") / (" << c.br << ", " << c.bi << ") gave (" << z[0]
        << ", " << z[1] << "), want (" << c.zr << ", " << c.zi << ")";
  }
}

// ---- conjugateCopy ----

TEST(ConjugateCopy, InPlaceFlipsEveryImaginarySignIncludingZeros) {
  double x[6] = {1.0, 2.0, -3.0, 0.0, 0.0, -0.0};
  conjugateCopy(3, x, 1, x, 1);
  const double want[6] = {1.0, -2.0, -3.0, -0.0, 0.0, 0.0};
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(sameDouble(x[k], want[k])) << k;

  double y[2] = {5.0, 6.0};
  conjugateCopy(0, y, 1, y, 1);
  EXPECT_EQ(y[0], 5.0);
  EXPECT_EQ(y[1], 6.0);
}

TEST(ConjugateCopy, StridedAndBackwards) {
  // A 3 x 2 matrix, leading dimension 3: row 1 is (1+1i, 4+4i).
  CMat a(3, 2);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i) a(i, j) = cplx(i + 3 * j, i + 3 * j);
  std::vector<cplx> row(2);
  conjugateCopy(2, raw(a) + 2 * 1, 3, reinterpret_cast<double*>(row.data()), 1);
  EXPECT_EQ(row[0], cplx(1, -1));
  EXPECT_EQ(row[1], cplx(4, -4));

  // A negative source stride walks backwards from the given element.
  std::vector<cplx> v = {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, out(4);
  conjugateCopy(4, reinterpret_cast<double*>(&v[3]), -1, reinterpret_cast<double*>(out.data()), 1);
  EXPECT_EQ(out, (std::vector<cplx>{{4, -4}, {3, -3}, {2, -2}, {1, -1}}));

  // A negative destination stride too: every other element, from the far end.
  std::vector<cplx> dst(5, cplx(9, 9));
  conjugateCopy(3, reinterpret_cast<double*>(v.data()), 1, reinterpret_cast<double*>(&dst[4]), -2);
  EXPECT_EQ(dst, (std::vector<cplx>{{3, -3}, {9, 9}, {2, -2}, {9, 9}, {1, -1}}));
}

// ---- compound matrix and pertransposition ----

TEST(CompoundMatrix, PlacesTheBlocksForEveryShape) {
  struct Shape {
    int n, m, p;
  };
  const Shape shapes[] = {{3, 2, 1}, {2, 0, 2}, {2, 3, 0}, {0, 2, 3}, {2, 0, 0}};
  Rng rng(11);
  for (const Shape& s : shapes) {
    CMat a = rng.complex(s.n, s.n), b = rng.complex(s.n, s.m), c = rng.complex(s.p, s.n),
         d = rng.complex(s.p, s.m);
    CMat compound(s.n + s.p, s.m + s.n);
    // One more column than needed, to see nothing is written past the matrix.
    compound.v.resize(compound.v.size() + compound.rows + 1, cplx(7, 7));
    assembleCompoundMatrix(s.n, s.m, s.p, raw(a), raw(b), raw(c), raw(d), raw(compound));
    SCOPED_TRACE("n=" + std::to_string(s.n) + " m=" + std::to_string(s.m) +
                 " p=" + std::to_string(s.p));
    for (int j = 0; j < s.m; ++j) {
      for (int i = 0; i < s.n; ++i) EXPECT_EQ(compound(i, j), b(i, j));
      for (int i = 0; i < s.p; ++i) EXPECT_EQ(compound(s.n + i, j), d(i, j));
    }
    for (int j = 0; j < s.n; ++j) {
      for (int i = 0; i < s.n; ++i) EXPECT_EQ(compound(i, s.m + j), a(i, j));
      for (int i = 0; i < s.p; ++i) EXPECT_EQ(compound(s.n + i, s.m + j), c(i, j));
    }
    for (size_t k = static_cast<size_t>(compound.rows) * compound.cols; k < compound.v.size(); ++k)
      EXPECT_EQ(compound.v[k], cplx(7, 7));
  }
}

TEST(Pertransposition, ReversesRowsAndColumnsWithoutConjugating) {
  // 1 x 1: the element itself.
  CMat one(1, 1), oneOut(1, 1);
  one(0, 0) = cplx(2, -3);
  pertransposeMatrix(1, 1, raw(one), 1, raw(oneOut), 1);
  EXPECT_EQ(oneOut(0, 0), cplx(2, -3));

  // A row vector becomes the reversed column.
  CMat row(1, 4), col(4, 1);
  for (int j = 0; j < 4; ++j) row(0, j) = cplx(j, j + 10);
  pertransposeMatrix(1, 4, raw(row), 1, raw(col), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(col(i, 0), cplx(3 - i, 13 - i));

  // 2 x 3 taken from a larger array (leading dimension 4) into one with leading
  // dimension 5: x(i, j) lands at (2 - j, 1 - i); the rest stays untouched.
  Rng rng(3);
  CMat x = rng.complex(4, 3), y(5, 2);
  for (auto& e : y.v) e = cplx(7, 7);
  pertransposeMatrix(2, 3, raw(x), 4, raw(y), 5);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(y(2 - j, 1 - i), x(i, j));
  for (int j = 0; j < 2; ++j)
    for (int i = 3; i < 5; ++i) EXPECT_EQ(y(i, j), cplx(7, 7));
}

// ---- the reduction reads nothing past its matrices ----

// count complex elements ending exactly at an inaccessible page: a read past the end
// faults instead of passing unseen.
class GuardedBlock {
 public:
  explicit GuardedBlock(std::size_t count) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = 16 * count;
    length_ = (bytes + page - 1) / page * page + page;
    base_ = static_cast<char*>(
        mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(base_, MAP_FAILED);
    EXPECT_EQ(mprotect(base_ + length_ - page, page, PROT_NONE), 0);
    data_ = reinterpret_cast<double*>(base_ + length_ - page - bytes);
  }
  ~GuardedBlock() { munmap(base_, length_); }
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;
  double* data() { return data_; }

 private:
  char* base_ = nullptr;
  std::size_t length_ = 0;
  double* data_ = nullptr;
};

// Both passes hand rows of the compound and pencil matrices (stride: the leading
// dimension) to BLAS kernels that may read one stride past the last element; blocks
// of complexMatrixElements elements absorb that. Shapes where such a read leaves the
// bare (n+p) x (m+n) matrix: it faults here if the slack is missing.
TEST(ComplexReduction, ReadsNothingPastItsMatrices) {
  struct Shape {
    int n, m, p;
    bool zeroB, zeroD;
  };
  const Shape shapes[] = {{1, 1, 3, true, false}, {4, 1, 3, false, true}, {2, 3, 1, false, true},
                          {2, 3, 2, true, true},  {2, 4, 1, false, true}, {3, 2, 2, false, false}};
  Rng rng(29);
  for (const Shape& s : shapes) {
    SCOPED_TRACE("n=" + std::to_string(s.n) + " m=" + std::to_string(s.m) +
                 " p=" + std::to_string(s.p));
    const std::size_t elements = complexMatrixElements(s.n, s.m, s.p);
    GuardedBlock compound(elements), pencil(elements);
    CMat a = rng.complex(s.n, s.n), b = s.zeroB ? CMat(s.n, s.m) : rng.complex(s.n, s.m),
         c = rng.complex(s.p, s.n), d = s.zeroD ? CMat(s.p, s.m) : rng.complex(s.p, s.m);
    std::fill(compound.data(), compound.data() + 2 * elements, 0.0);
    std::fill(pencil.data(), pencil.data() + 2 * elements, 0.0);
    assembleCompoundMatrix(s.n, s.m, s.p, raw(a), raw(b), raw(c), raw(d), compound.data());
    std::vector<f_int> infz(s.n), kronl(s.n + 1), integerWork(s.n + s.m + s.p + 1);
    std::vector<double> scratch(2 * (4 * s.n + s.m + s.p) + 1);
    f_int mu = -1, ld = 0, nu = -1;
    host::CallResult r = host::run([&] {
      nu = reduceCompoundMatrix(s.n, s.m, s.p, 2.0, 0.0, compound.data(), pencil.data(), &ld,
                                infz.data(), kronl.data(), integerWork.data(), scratch.data(), &mu);
    });
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.blocks.taken, r.blocks.released);
    EXPECT_GE(nu, 0);
    EXPECT_LE(nu, s.n);
    EXPECT_LE(mu, std::min(s.m, s.p));
  }
}

// ---- zeros of constructed systems ----

struct System {
  CMat a, b, c, d;
};

System fromSiso(const Siso& s) { return {s.a, s.b, s.c, s.d}; }

// Block-diagonal combination: the zeros of the parts together, ranks added.
System blockDiagonal(const System& x, const System& y) {
  auto diag = [](const CMat& u, const CMat& v) {
    CMat z(u.rows + v.rows, u.cols + v.cols);
    for (int j = 0; j < u.cols; ++j)
      for (int i = 0; i < u.rows; ++i) z(i, j) = u(i, j);
    for (int j = 0; j < v.cols; ++j)
      for (int i = 0; i < v.rows; ++i) z(u.rows + i, u.cols + j) = v(i, j);
    return z;
  };
  return {diag(x.a, y.a), diag(x.b, y.b), diag(x.c, y.c), diag(x.d, y.d)};
}

// (T A T^-1, T B In, Out C T^-1, Out D In): same zeros, same normal rank.
System mixed(const System& s, const CMat& t, const CMat& in, const CMat& out) {
  const CMat ti = inverse(t);
  return {t * s.a * ti, t * s.b * in, out * s.c * ti, out * s.d * in};
}
System mixedStates(const System& s, Rng& rng) {
  return mixed(s, rng.complex(s.a.rows, s.a.rows), identity<cplx>(s.b.cols),
               identity<cplx>(s.c.rows));
}

// A random unitary matrix (Gram-Schmidt on a random complex one).
CMat unitary(int n, Rng& rng) {
  CMat q = rng.complex(n, n);
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < j; ++k) {
      cplx dot = 0.0;
      for (int i = 0; i < n; ++i) dot += std::conj(q(i, k)) * q(i, j);
      for (int i = 0; i < n; ++i) q(i, j) -= dot * q(i, k);
    }
    double norm = 0.0;
    for (int i = 0; i < n; ++i) norm += std::norm(q(i, j));
    for (int i = 0; i < n; ++i) q(i, j) /= std::sqrt(norm);
  }
  return q;
}

ZerosResult zerosOf(const System& s, double tol = 0.0) {
  return computeZeros(s.a, s.b, s.c, s.d, static_cast<const CMat*>(nullptr), tol);
}

// Adds one state with mode lambda, reached by every input with weight bWeight and seen
// by every output with weight cWeight (0 makes it uncontrollable or unobservable, and
// so a zero of the system).
System withExtraMode(const System& s, cplx lambda, cplx bWeight, cplx cWeight) {
  const int n = s.a.rows;
  System r{CMat(n + 1, n + 1), CMat(n + 1, s.b.cols), CMat(s.c.rows, n + 1), s.d};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) r.a(i, j) = s.a(i, j);
  r.a(n, n) = lambda;
  for (int j = 0; j < s.b.cols; ++j) {
    for (int i = 0; i < n; ++i) r.b(i, j) = s.b(i, j);
    r.b(n, j) = bWeight;
  }
  for (int i = 0; i < s.c.rows; ++i) {
    for (int j = 0; j < n; ++j) r.c(i, j) = s.c(i, j);
    r.c(i, n) = cWeight;
  }
  return r;
}

TEST(ComplexZeros, SisoWithChosenComplexZeros) {
  Rng rng(21);
  const std::vector<cplx> poles = {{-1, 2}, {-2, -0.5}, {0.5, 1}, {-3, 0}, {1, -1}};
  const std::vector<cplx> zeros = {{1, 1}, {-2, 0.5}, {0.3, -1.5}};
  System s = mixedStates(fromSiso(companionSystem(poles, zeros, cplx(2, -1))), rng);
  ZerosResult r = zerosOf(s);
  expectSameZeros(r.zeros, zeros, 1e-8);
  EXPECT_EQ(r.rank, 1);
  EXPECT_FALSE(r.realOutput);
}

TEST(ComplexZeros, SquareMimoMixedByInputAndOutputTransformations) {
  Rng rng(22);
  const std::vector<cplx> z1 = {{1, 2}, {-1, 0}}, z2 = {{0.5, -0.5}}, z3 = {};
  System s = blockDiagonal(
      blockDiagonal(fromSiso(companionSystem({{-1, 1}, {-2, 0}, {-1, -3}}, z1, cplx(1, 1))),
                    fromSiso(companionSystem({{-0.5, 2}, {-3, 1}}, z2, cplx(-2, 0)))),
      fromSiso(companionSystem({{-1, 0.5}, {-2, -1}}, z3, cplx(0, 1))));
  s = mixed(s, rng.complex(7, 7), rng.complex(3, 3), rng.complex(3, 3));
  ZerosResult r = zerosOf(s);
  expectSameZeros(r.zeros, {{1, 2}, {-1, 0}, {0.5, -0.5}}, 1e-8);
  EXPECT_EQ(r.rank, 3);
}

// The pencil with m = 0 or p = 0 is not square: its zeros are the unobservable or the
// uncontrollable modes; with both zero they are the eigenvalues of A.
TEST(ComplexZeros, NoInputsOrNoOutputs) {
  Rng rng(23);
  const cplx hidden(0.5, -2.0);
  System siso = fromSiso(companionSystem({{-1, 1}, {-2, 0}, {1, -1}}, {{2, 1}}, cplx(1, 0)));
  System uncontrollable = mixedStates(withExtraMode(siso, hidden, 0.0, 1.0), rng);
  System unobservable = mixedStates(withExtraMode(siso, hidden, 1.0, 0.0), rng);

  System noOutputs{uncontrollable.a, uncontrollable.b, CMat(0, 4), CMat(0, 1)};
  ZerosResult r = zerosOf(noOutputs);
  expectSameZeros(r.zeros, {hidden}, 1e-8);
  EXPECT_EQ(r.rank, 0);

  System noInputs{unobservable.a, CMat(4, 0), unobservable.c, CMat(1, 0)};
  r = zerosOf(noInputs);
  expectSameZeros(r.zeros, {hidden}, 1e-8);
  EXPECT_EQ(r.rank, 0);

  CMat upper = rng.complex(4, 4);
  const std::vector<cplx> eig = {{1, 1}, {-2, 0}, {0, 3}, {0.5, -0.5}};
  for (int i = 0; i < 4; ++i) {
    upper(i, i) = eig[i];
    for (int j = 0; j < i; ++j) upper(i, j) = 0.0;
  }
  System bare = mixedStates({upper, CMat(4, 0), CMat(0, 4), CMat(0, 0)}, rng);
  r = zerosOf(bare);
  expectSameZeros(r.zeros, eig, 1e-8);
  EXPECT_EQ(r.rank, 0);
}

// No states: the rank of D alone, and the request's tolerance decides it when it is
// above the default.
TEST(ComplexZeros, NoStatesRankOfDAtTheGivenTolerance) {
  CMat d(2, 2);
  d(0, 0) = cplx(1, 1);
  d(1, 1) = cplx(0, 1e-6);
  const System s{CMat(0, 0), CMat(0, 2), CMat(2, 0), d};
  ZerosResult r = zerosOf(s, 0.0);
  EXPECT_TRUE(r.zeros.empty());
  EXPECT_EQ(r.rank, 2);
  r = zerosOf(s, 1e-3);
  EXPECT_TRUE(r.zeros.empty());
  EXPECT_EQ(r.rank, 1);

  r = zerosOf({CMat(0, 0), CMat(0, 0), CMat(0, 0), CMat(0, 0)});
  EXPECT_TRUE(r.zeros.empty());
  EXPECT_EQ(r.rank, 0);
}

// ---- the default rank tolerance ----

TEST(ComplexZeros, SlicotComplexExampleAtZeroTolerance) {
  RMat a, b, c, d;
  slicotStandardExample(&a, &b, &c, &d);
  for (double tol : {0.0, 1e-10}) {
    ZerosResult r = computeZeros(toComplex(a), toComplex(b), toComplex(c), toComplex(d),
                                 static_cast<const CMat*>(nullptr), tol);
    expectSameZeros(r.zeros, {2.0, -1.0}, 1e-10);
    EXPECT_EQ(r.rank, 2) << "tol " << tol;
  }
}

// Structures that rounding noise destroys when rank decisions are exact. The states
// are mixed by unitary transformations, which keep the rounding at the level of eps.
TEST(ComplexZeros, NonGenericSystemsAtZeroTolerance) {
  Rng rng(24);
  const std::vector<cplx> poles = {{-1, 1}, {-2, 0}, {0.5, 1}};
  const cplx zero(1, 2), hidden(-3, 1), otherHidden(2, -1);
  const System siso = fromSiso(companionSystem(poles, {zero}, cplx(1, -1)));
  const System noZeros = fromSiso(companionSystem({{-1, 1}, {-2, 0}}, {}, 3.0));
  // Two outputs whose numerators share one root: the only zero is the shared one.
  Siso first = companionSystem(poles, {zero, -1.0}, 1.0);
  Siso second = companionSystem(poles, {zero, cplx(0, -2)}, cplx(0, 2));
  System tall{first.a, first.b, CMat(2, 3), CMat(2, 1)};
  for (int j = 0; j < 3; ++j) {
    tall.c(0, j) = first.c(0, j);
    tall.c(1, j) = second.c(0, j);
  }
  // Its transpose (not conjugated) has the same zeros.
  auto transposed = [](const CMat& x) {
    CMat t(x.cols, x.rows);
    for (int j = 0; j < x.cols; ++j)
      for (int i = 0; i < x.rows; ++i) t(j, i) = x(i, j);
    return t;
  };
  const System wide{transposed(tall.a), transposed(tall.c), transposed(tall.b), transposed(tall.d)};
  struct Case {
    const char* name;
    System s;
    std::vector<cplx> zeros;
  };
  const Case cases[] = {
      {"no finite zeros", noZeros, {}},
      {"uncontrollable mode", withExtraMode(siso, hidden, 0.0, cplx(1, 1)), {zero, hidden}},
      {"unobservable mode", withExtraMode(siso, hidden, cplx(1, 1), 0.0), {zero, hidden}},
      {"uncontrollable and unobservable modes",
       withExtraMode(withExtraMode(noZeros, hidden, 0.0, 1.0), otherHidden, 1.0, 0.0),
       {hidden, otherHidden}},
      {"two outputs, one input", tall, {zero}},
      {"one output, two inputs", wide, {zero}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const System s = mixed(c.s, unitary(c.s.a.rows, rng), identity<cplx>(c.s.b.cols),
                           identity<cplx>(c.s.c.rows));
    ZerosResult r = zerosOf(s);
    expectSameZeros(r.zeros, c.zeros, 1e-7);
    EXPECT_EQ(r.rank, 1);
  }
}

// ---- against SLICOT's complex driver ----

// Max modulus of the system matrix [A B; C D], for scaling comparison tolerances.
double systemScale(const System& s) {
  double x = 1.0;
  for (const CMat* m : {&s.a, &s.b, &s.c, &s.d})
    for (const cplx& e : m->v) x = std::max(x, std::abs(e));
  return x;
}

TEST(ComplexZeros, AgreesWithSlicotComplexDriverOnRandomSystems) {
  // zeros: the count of a generic system of that shape (n - m for square ones with
  // D = 0, n with D, none when m != p), which both answers must have.
  struct Shape {
    int n, m, p;
    bool withD;
    size_t zeros;
  };
  const Shape shapes[] = {{6, 2, 2, false, 4}, {6, 2, 2, true, 6},  {8, 3, 3, true, 8},
                          {7, 3, 2, false, 0}, {7, 3, 2, true, 0},  {7, 2, 3, false, 0},
                          {7, 2, 3, true, 0},  {5, 1, 1, true, 5},  {9, 4, 1, true, 0},
                          {9, 1, 4, false, 0}, {9, 3, 3, false, 6}, {5, 1, 1, false, 4}};
  Rng rng(25);
  for (const Shape& sh : shapes) {
    SCOPED_TRACE("n=" + std::to_string(sh.n) + " m=" + std::to_string(sh.m) +
                 " p=" + std::to_string(sh.p) + (sh.withD ? " D" : " D=0"));
    System s{rng.complex(sh.n, sh.n), rng.complex(sh.n, sh.m), rng.complex(sh.p, sh.n),
             sh.withD ? rng.complex(sh.p, sh.m) : CMat(sh.p, sh.m)};
    // Scale blocks apart, so that the module's balancing has something to do.
    s.b = scaled(s.b, cplx(50, 0));
    s.c = scaled(s.c, cplx(0.02, 0));
    slicot_reference::ComplexZeros want = slicot_reference::complexZeros(
        sh.n, sh.m, sh.p, s.a.v.data(), s.b.v.data(), s.c.v.data(), s.d.v.data(), 0.0);
    ASSERT_EQ(want.info, 0);
    ASSERT_EQ(want.zeros.size(), sh.zeros);
    ZerosResult got = zerosOf(s);
    EXPECT_EQ(got.rank, want.rank);
    expectSameZeros(got.zeros, want.zeros, 1e-9 * systemScale(s));
  }
}

// ---- real data on the complex path ----

TEST(ComplexZeros, RealDataWithZeroImaginaryPartMatchesTheRealPath) {
  RMat a, b, c, d;
  slicotStandardExample(&a, &b, &c, &d);
  ZerosResult viaComplex = computeZeros(toComplex(a), toComplex(b), toComplex(c), toComplex(d),
                                        static_cast<const CMat*>(nullptr), 1e-12);
  ZerosResult viaReal = computeZeros(a, b, c, d, static_cast<const RMat*>(nullptr), 1e-12);
  expectSameZeros(viaComplex.zeros, viaReal.zeros, 1e-10);
  EXPECT_EQ(viaComplex.rank, viaReal.rank);
  EXPECT_TRUE(viaComplex.realOutput);

  Rng rng(26);
  a = rng.real(6, 6);
  b = rng.real(6, 2);
  c = rng.real(2, 6);
  d = rng.real(2, 2);
  viaComplex = computeZeros(toComplex(a), toComplex(b), toComplex(c), toComplex(d));
  viaReal = computeZeros(a, b, c, d);
  expectSameZeros(viaComplex.zeros, viaReal.zeros, 1e-9);
  EXPECT_EQ(viaComplex.rank, viaReal.rank);
}

TEST(ComplexZeros, ComplexDescriptorSystemsAreRefused) {
  Rng rng(27);
  CMat a = rng.complex(3, 3), b = rng.complex(3, 1), c = rng.complex(1, 3), d = rng.complex(1, 1);
  auto ra = toHost(realPart(a)), rb = toHost(realPart(b)), rc = toHost(realPart(c)),
       rd = toHost(realPart(d)), re = toHost(identity<double>(3));
  auto ca = toHost(a), ce = toHost(toComplex(identity<double>(3)));
  auto tol = host::scalar(0.0);
  for (const haArray* x : {ca.get(), ra.get()}) {
    const haArray* e = x == ca.get() ? re.get() : ce.get();
    host::CallResult r = callEntry(1, {x, rb.get(), rc.get(), rd.get(), e, tol.get()});
    expectModuleError(r, ModuleError::complexDescriptor);
  }
}

// Concurrent complex requests on several threads give the results of the same
// requests made one after another.
TEST(ComplexZeros, ConcurrentRequestsMatchSequentialOnes) {
  Rng rng(28);
  std::vector<System> systems;
  for (int k = 0; k < 16; ++k)
    systems.push_back(
        {rng.complex(12, 12), rng.complex(12, 3), rng.complex(3, 12), rng.complex(3, 3)});
  std::vector<ZerosResult> sequential;
  for (const System& s : systems) {
    sequential.push_back(zerosOf(s));
    ASSERT_EQ(sequential.back().zeros.size(), 12u);  // square with D: n zeros
  }
  std::vector<ZerosResult> parallel =
      runOnThreads(systems.size(), 4, [&](size_t k) { return zerosOf(systems[k]); });
  for (size_t k = 0; k < systems.size(); ++k) {
    EXPECT_EQ(parallel[k].rank, sequential[k].rank);
    EXPECT_EQ(parallel[k].zeros, sequential[k].zeros) << k;
  }
}

}  // namespace
