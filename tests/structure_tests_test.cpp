// Zero-pattern tests and the interleaved-to-host copy: tables of small matrices,
// with NaN where zero is required, -0.0 counting as zero, imaginary parts alone
// deciding, and the orders 0, 1, 2.
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "interleaved.h"
#include "structure_tests.h"
#include "support.h"

namespace {

using namespace testing_support;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Matrices from row-major literals (easier to read as tables).
host::ArrayPtr real(int n, std::vector<double> rowMajor) {
  RMat x(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) x(i, j) = rowMajor[i * n + j];
  return toHost(x);
}
host::ArrayPtr complex(int n, std::vector<double> re, std::vector<double> im) {
  CMat x(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) x(i, j) = cplx(re[i * n + j], im[i * n + j]);
  return toHost(x);
}
std::vector<double> zeros(int n) { return std::vector<double>(n * n, 0.0); }
// zeros(n) with (i, j) set to value.
std::vector<double> single(int n, int i, int j, double value) {
  std::vector<double> x = zeros(n);
  x[i * n + j] = value;
  return x;
}

TEST(StructureTests, TriangularAndHessenbergShapes) {
  struct Case {
    std::string name;
    host::ArrayPtr x;
    bool upperTriangular, lowerTriangular, upperHessenberg;
  };
  Case cases[] = {
      {"empty", host::realMatrix(0, 0), true, true, true},
      {"1x1", real(1, {5}), true, true, true},
      {"1x1 NaN", real(1, {nan}), true, true, true},
      {"upper triangular", real(3, {1, 2, 3, 0, 4, 5, 0, 0, 6}), true, false, true},
      {"lower triangular", real(3, {1, 0, 0, 2, 3, 0, 4, 5, 6}), false, true, false},
      {"-0.0 off the diagonal", real(3, {1, -0.0, -0.0, -0.0, 2, -0.0, -0.0, -0.0, 3}), true, true,
       true},
      {"upper Hessenberg", real(3, {1, 2, 3, 4, 5, 6, 0, 7, 8}), false, false, true},
      {"NaN two below the diagonal", real(3, {1, 0, 0, 0, 1, 0, nan, 0, 1}), false, true, false},
      {"NaN on the subdiagonal", real(3, {1, 0, 0, nan, 1, 0, 0, 0, 1}), false, true, true},
      {"NaN above the diagonal", real(3, {1, 0, nan, 0, 1, 0, 0, 0, 1}), true, false, true},
      {"imaginary part two below the diagonal", complex(3, zeros(3), single(3, 2, 0, 1e-300)),
       false, true, false},
      {"imaginary part on the subdiagonal", complex(3, zeros(3), single(3, 1, 0, -2)), false, true,
       true},
      {"imaginary part above the diagonal", complex(3, zeros(3), single(3, 0, 1, 2)), true, false,
       true},
      {"2x2 full", real(2, {1, 2, 3, 4}), false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(isUpperTriangular(k.x.get()), k.upperTriangular);
    EXPECT_EQ(isLowerTriangular(k.x.get()), k.lowerTriangular);
    EXPECT_EQ(isUpperHessenberg(k.x.get()), k.upperHessenberg);
  }

  // Imaginary storage is examined even without the complex flag.
  host::ArrayPtr unflagged = complex(3, zeros(3), single(3, 2, 0, 1));
  unflagged->flags &= ~haComplexFlag;
  EXPECT_FALSE(isUpperHessenberg(unflagged.get()));
}

TEST(StructureTests, OffsetsCountFromTheDiagonal) {
  const int n = 5;
  for (unsigned offset : {0u, 1u, 2u, 3u}) {
    for (int d = 1; d < n; ++d) {
      SCOPED_TRACE("offset " + std::to_string(offset) + ", entry " + std::to_string(d) +
                   " off the diagonal");
      // A single nonzero d rows below (above) the diagonal is outside the zone that
      // must be zero exactly when d <= offset.
      EXPECT_EQ(isZeroBelowDiagonal(real(n, single(n, d, 0, 1)).get(), offset), d <= int(offset));
      EXPECT_EQ(isZeroAboveDiagonal(real(n, single(n, 0, d, 1)).get(), offset), d <= int(offset));
    }
  }
  // The largest offset leaves nothing to examine (no wrap-around onto the diagonal).
  host::ArrayPtr full = real(3, std::vector<double>(9, 1.0));
  EXPECT_TRUE(isZeroBelowDiagonal(full.get(), UINT_MAX));
  EXPECT_TRUE(isZeroAboveDiagonal(full.get(), UINT_MAX));
}

// An array with fewer columns than rows is walked only where it has storage (the
// sanitizer build checks that nothing past it is read).
TEST(StructureTests, MissingColumnsAreNotRead) {
  host::ArrayPtr tall = host::realMatrix(4, 1, {1, 0, 0, 0});
  EXPECT_TRUE(isUpperTriangular(tall.get()));
  EXPECT_TRUE(isLowerTriangular(tall.get()));
  host::ArrayPtr tallNonzero = host::realMatrix(4, 1, {1, 0, 2, 0});
  EXPECT_FALSE(isUpperHessenberg(tallNonzero.get()));
  host::ArrayPtr noColumns = host::realMatrix(3, 0);
  EXPECT_TRUE(isSchurForm(noColumns.get(), noColumns.get()));
  host::ArrayPtr a = real(4, {1, 1, 1, 1, 2, 1, 1, 1, 0, 0, 1, 1, 0, 0, 3, 1});
  host::ArrayPtr smallE = real(2, {1, 1, 0, 1});
  EXPECT_TRUE(isSchurForm(a.get(), smallE.get()));
  // The stored columns still count: two consecutive subdiagonal entries in a 3x2 A.
  host::ArrayPtr tallA = host::realMatrix(3, 2, {1, 1, 0, 2, 1, 1});
  EXPECT_TRUE(isUpperHessenberg(tallA.get()));
  EXPECT_FALSE(isSchurForm(tallA.get(), nullptr));
}

TEST(StructureTests, SchurForm) {
  // Real 4x4 upper Hessenberg matrices with the given first subdiagonal.
  auto hessenberg = [](double s0, double s1, double s2) {
    return real(4, {1, 2, 3, 4, s0, 5, 6, 7, 0, s1, 8, 9, 0, 0, s2, 1});
  };
  host::ArrayPtr flaggedReal = hessenberg(1, 0, 1);
  flaggedReal->flags |= haComplexFlag;  // the flag without imaginary storage: real
  std::vector<double> triRe = {1, 2, 3, 0, 4, 5, 0, 0, 6};
  struct Case {
    std::string name;
    host::ArrayPtr a, e;
    bool expected;
  };
  Case cases[] = {
      {"real, blocks (x, 0, x)", hessenberg(1, 0, 1), nullptr, true},
      {"real, blocks (x, x, 0)", hessenberg(1, 1, 0), nullptr, false},
      {"real, blocks (0, x, x)", hessenberg(0, 1, 1), nullptr, false},
      {"real, triangular", hessenberg(0, 0, 0), nullptr, true},
      {"real, NaN next to a block", hessenberg(1, nan, 0), nullptr, false},
      {"real, -0.0 between blocks", hessenberg(1, -0.0, 1), nullptr, true},
      {"real, not Hessenberg", real(3, {1, 2, 3, 0, 4, 5, 1, 0, 6}), nullptr, false},
      {"real 2x2, full", real(2, {1, 2, 3, 4}), nullptr, true},
      {"flag without imaginary storage is real", std::move(flaggedReal), nullptr, true},
      {"complex, triangular", complex(3, triRe, triRe), nullptr, true},
      {"complex, imaginary subdiagonal", complex(3, triRe, single(3, 2, 1, 1)), nullptr, false},
      {"complex, real subdiagonal", complex(3, {1, 2, 3, 1, 4, 5, 0, 0, 6}, zeros(3)), nullptr,
       false},
      {"empty", host::realMatrix(0, 0), nullptr, true},
      {"E triangular", hessenberg(1, 0, 1), real(4, single(4, 0, 3, 1)), true},
      {"E Hessenberg with a subdiagonal entry", hessenberg(0, 0, 0), real(4, single(4, 2, 1, 1)),
       false},
      {"E not Hessenberg", hessenberg(0, 0, 0), real(4, single(4, 3, 1, 1)), false},
      {"E complex, imaginary subdiagonal", hessenberg(0, 0, 0),
       complex(4, zeros(4), single(4, 1, 0, 1)), false},
      {"E -0.0 subdiagonal", hessenberg(1, 0, 1), real(4, single(4, 3, 2, -0.0)), true},
      {"E NaN subdiagonal", hessenberg(1, 0, 1), real(4, single(4, 3, 2, nan)), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(isSchurForm(k.a.get(), k.e.get()), k.expected);
  }
}

TEST(StructureTests, ZeroBlock) {
  // A 4x3 array (leading dimension 4); the 2x2 block at its top left is tested.
  struct Case {
    std::string name;
    int rows, cols, ld;
    int i, j;  // entry set to value (-1: none)
    double value;
    bool expected;
  };
  const Case cases[] = {
      {"all zero", 2, 2, 4, -1, -1, 0, true},
      {"nonzero outside the block", 2, 2, 4, 2, 0, 1, true},
      {"nonzero in the next column outside", 2, 2, 4, 0, 2, 1, true},
      {"nonzero inside", 2, 2, 4, 1, 1, 1, false},
      {"NaN inside", 2, 2, 4, 0, 1, nan, false},
      {"-0.0 inside", 2, 2, 4, 1, 0, -0.0, true},
      {"no rows", 0, 3, 4, 0, 0, 1, true},
      {"negative columns", 2, -1, 4, 0, 0, 1, true},
      {"whole array", 4, 3, 4, 3, 2, 1, false},
      {"leading dimension 2 takes the third double as (0, 1)", 2, 2, 2, 2, 0, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<double> data(12, 0.0);
    if (k.i >= 0) data[k.i + 4 * k.j] = k.value;
    EXPECT_EQ(isZeroBlock(k.rows, k.cols, data.data(), k.ld), k.expected);
  }
}

TEST(StructureTests, UpperHessenbergInterleaved) {
  struct Case {
    std::string name;
    int n;
    int i, j;  // entry set to value (-1: none)
    cplx value;
    bool expected;
  };
  const Case cases[] = {
      {"n = 1", 1, 0, 0, 1.0, true},
      {"n = 2", 2, 1, 0, 1.0, true},
      {"subdiagonal", 4, 3, 2, 1.0, true},
      {"real part two below", 4, 3, 1, 1.0, false},
      {"imaginary part two below", 4, 2, 0, cplx(0, 1), false},
      {"-0.0 two below", 4, 3, 0, cplx(-0.0, -0.0), true},
      {"NaN imaginary part", 4, 3, 0, cplx(0, nan), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CMat x(k.n, k.n);
    x(k.i, k.j) = k.value;
    EXPECT_EQ(isUpperHessenbergInterleaved(k.n, reinterpret_cast<const double*>(x.v.data())),
              k.expected);
  }
  EXPECT_TRUE(isUpperHessenbergInterleaved(0, nullptr));
}

// The pivoted bidiagonal pattern for n = 6 and pivot 3, and what breaks it.
TEST(StructureTests, PivotedBidiagonalPatternAndItsSingleEntryViolations) {
  const int n = 6, k = 3;
  // 'x' nonzero, '0' zero, 'f' any value, '.' below the first subdiagonal.
  const char* pattern[n] = {"xx0000", "0xx000", ".0xx00", "..0fff", "...xx0", "....xx"};
  CMat base(n, n), v(n, 1);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const char c = pattern[i][j];
      // Nonzeros of different kinds: real only, imaginary only, both.
      const cplx kinds[3] = {cplx(2, 0), cplx(0, -3), cplx(1, 1)};
      if (c == 'x') base(i, j) = kinds[(i + j) % 3];
      if (c == 'f') base(i, j) = (j == 4) ? cplx(0, 0) : cplx(9, 9);
      if (c == '.') base(i, j) = cplx(7, -7);
    }
  v(k, 0) = cplx(0, 5);
  auto check = [&](const CMat& a, const CMat& vec, f_int* pivot) {
    *pivot = -7;
    return isPivotedBidiagonalForm(n, reinterpret_cast<const double*>(a.v.data()),
                                   reinterpret_cast<const double*>(vec.v.data()), pivot);
  };
  f_int pivot = 0;
  ASSERT_TRUE(check(base, v, &pivot));
  EXPECT_EQ(pivot, k);

  // Every single entry of the Hessenberg part changed: a required nonzero made zero or
  // a required zero made nonzero (imaginary part only) breaks the pattern; free entries
  // do not matter.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const char c = pattern[i][j];
      SCOPED_TRACE("entry (" + std::to_string(i) + ", " + std::to_string(j) + ") '" + c + "'");
      CMat a = base;
      a(i, j) = a(i, j) == cplx(0, 0) ? cplx(0, 1e-300) : cplx(0, 0);
      EXPECT_EQ(check(a, v, &pivot), c == 'f' || c == '.');
      if (c == '0' && i != j + 1) {
        a(i, j) = cplx(nan, 0);
        EXPECT_FALSE(check(a, v, &pivot)) << "NaN where zero is required";
        a(i, j) = cplx(-0.0, -0.0);
        EXPECT_TRUE(check(a, v, &pivot)) << "-0.0 counts as zero";
      }
    }
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE("v(" + std::to_string(i) + ")");
    CMat w = v;
    w(i, 0) = w(i, 0) == cplx(0, 0) ? cplx(1, 0) : cplx(0, 0);
    EXPECT_FALSE(check(base, w, &pivot));
    EXPECT_EQ(pivot, k) << "the pivot is stored also when the answer is false";
  }
}

TEST(StructureTests, PivotedBidiagonalSmallAndBidiagonalCases) {
  struct Case {
    std::string name;
    int n;
    std::function<void(CMat&, CMat&)> fill;
    int pivot;
    bool expected;
  };
  auto upperBidiagonal = [](CMat& a, CMat&) {
    for (int i = 0; i < a.rows; ++i) {
      a(i, i) = cplx(1 + i, 0);
      if (i + 1 < a.rows) a(i, i + 1) = cplx(0, 2);
    }
  };
  auto lowerBidiagonal = [](CMat& a, CMat&) {
    for (int i = 0; i < a.rows; ++i) {
      a(i, i) = cplx(1 + i, 0);
      if (i + 1 < a.rows) a(i + 1, i) = cplx(0, 2);
    }
    for (int j = 1; j < a.cols; ++j) a(0, j) = cplx(3, 3);  // the first row is free
  };
  const Case cases[] = {
      {"n = 1, v nonzero", 1, [](CMat&, CMat& v) { v(0, 0) = cplx(0, 1); }, 0, true},
      {"n = 1, v zero", 1, [](CMat& a, CMat&) { a(0, 0) = 1.0; }, 0, false},
      {"n = 2, A(1, 0) zero", 2,
       [](CMat& a, CMat& v) {
         a(0, 0) = a(0, 1) = a(1, 1) = 1.0;
         v(1, 0) = 1.0;
       },
       1, false},
      {"n = 2, A(1, 0) and A(1, 1) nonzero", 2,
       [](CMat& a, CMat& v) {
         a(1, 0) = a(1, 1) = 1.0;
         v(0, 0) = 1.0;
       },
       0, true},
      {"n = 2, A(1, 0), A(1, 1) nonzero, first row full", 2,
       [](CMat& a, CMat& v) {
         a(0, 0) = a(0, 1) = a(1, 0) = a(1, 1) = 1.0;
         v(0, 0) = 1.0;
       },
       0, true},
      {"n = 2, A(1, 1) zero", 2,
       [](CMat& a, CMat& v) {
         a(1, 0) = 1.0;
         v(0, 0) = 1.0;
       },
       0, false},
      {"n = 2, upper bidiagonal", 2,
       [&](CMat& a, CMat& v) {
         upperBidiagonal(a, v);
         v(1, 0) = 1.0;
       },
       1, false},
      {"n = 3, upper bidiagonal", 3,
       [&](CMat& a, CMat& v) {
         upperBidiagonal(a, v);
         v(2, 0) = 1.0;
       },
       2, true},
      {"n = 5, upper bidiagonal", 5,
       [&](CMat& a, CMat& v) {
         upperBidiagonal(a, v);
         v(4, 0) = 1.0;
       },
       4, true},
      {"n = 5, upper bidiagonal, v at 0", 5,
       [&](CMat& a, CMat& v) {
         upperBidiagonal(a, v);
         v(0, 0) = 1.0;
       },
       4, false},
      {"n = 4, lower bidiagonal", 4,
       [&](CMat& a, CMat& v) {
         lowerBidiagonal(a, v);
         v(0, 0) = cplx(0, -1);
       },
       0, true},
      {"first subdiagonal nonzero at 1", 4,
       [&](CMat& a, CMat& v) {
         upperBidiagonal(a, v);
         a(2, 1) = 1.0;
         v(1, 0) = 1.0;
       },
       1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CMat a(k.n, k.n), v(k.n, 1);
    k.fill(a, v);
    f_int pivot = -7;
    EXPECT_EQ(isPivotedBidiagonalForm(k.n, reinterpret_cast<const double*>(a.v.data()),
                                      reinterpret_cast<const double*>(v.v.data()), &pivot),
              k.expected);
    EXPECT_EQ(pivot, k.pivot);
  }
}

// n = 0: the empty pattern holds and v, which has no element, is not read (neither a
// zero-length heap block, which the sanitizer build guards, nor a null pointer).
TEST(StructureTests, PivotedBidiagonalOrderZeroReadsNoVector) {
  std::unique_ptr<double[]> emptyBlock(new double[0]);
  for (const double* v :
       {static_cast<const double*>(emptyBlock.get()), static_cast<const double*>(nullptr)}) {
    f_int pivot = -7;
    EXPECT_TRUE(isPivotedBidiagonalForm(0, emptyBlock.get(), v, &pivot));
    EXPECT_EQ(pivot, 0);
  }
}

TEST(InterleavedToHostMatrix, CopiesTheLeadingBlock) {
  Rng rng(21);
  const CMat src = rng.complex(5, 3);
  const double* data = reinterpret_cast<const double*>(src.v.data());
  struct Case {
    unsigned rows, cols;
  };
  for (const Case& k : {Case{5, 3}, Case{2, 3}, Case{5, 1}, Case{0, 3}, Case{4, 0}}) {
    SCOPED_TRACE(std::to_string(k.rows) + "x" + std::to_string(k.cols));
    host::ArrayPtr x(interleavedToHostMatrix(data, 5, k.rows, k.cols));
    EXPECT_EQ(x->dims[0], k.rows);
    EXPECT_EQ(x->dims[1], k.cols);
    EXPECT_TRUE(host::isComplex(x.get()));
    for (unsigned j = 0; j < k.cols; ++j)
      for (unsigned i = 0; i < k.rows; ++i) {
        EXPECT_EQ(host::re(x.get(), i, j), src(i, j).real());
        EXPECT_EQ(host::im(x.get(), i, j), src(i, j).imag());
      }
  }
}

TEST(InterleavedToHostMatrix, InvertsTheSplitToInterleavedCopy) {
  Rng rng(22);
  host::ArrayPtr original = toHost(rng.complex(4, 3));
  host::CallResult r = host::run([&] {
    double* interleaved = hostMatrixToInterleaved(original.get(), 6, 3);
    host::ArrayPtr back(interleavedToHostMatrix(interleaved, 6, 4, 3));
    for (haSize k = 0; k < 12; ++k) {
      EXPECT_EQ(back->realPart[k], original->realPart[k]);
      EXPECT_EQ(back->imagPart[k], original->imagPart[k]);
    }
    haFree(interleaved);
  });
  EXPECT_TRUE(r.ok);
}

}  // namespace
