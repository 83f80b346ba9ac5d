// The entry's argument checks (order, identifier, message), its outputs and the
// release of its blocks.
#include <cmath>
#include <limits>
#include <optional>

#include "examples.h"
#include "support.h"

// Requests of shapes that need more memory than any machine has must come back as the
// host's out-of-memory error, also under AddressSanitizer, whose allocator would
// otherwise stop the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {
using namespace testing_support;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A request described by shapes (and optional entries), so that a table can vary one
// thing at a time. Defaults: a valid 2-state, 1-input, 1-output system with E empty.
struct Request {
  int aRows = 2, aCols = 2, bRows = 2, bCols = 1, cRows = 1, cCols = 2, dRows = 1, dCols = 1;
  int eRows = 0, eCols = 0;
  double tol = 0.0;
  int nrhs = 6, nlhs = 1;
  const char* badEntryIn = nullptr;  // "A" ... "E": put badValue into that matrix
  double badValue = 0.0;
  bool badInImag = false;  // the bad value goes into the imaginary storage
  bool complexA = false, complexE = false;
};

host::ArrayPtr makeMatrix(const char* name, int rows, int cols, const Request& q, bool complex) {
  std::vector<double> re(static_cast<size_t>(rows) * cols), im(re.size());
  for (size_t k = 0; k < re.size(); ++k) re[k] = 0.5 + static_cast<double>(k);
  if (q.badEntryIn && std::string(q.badEntryIn) == name && !re.empty())
    (q.badInImag ? im : re).back() = q.badValue;
  if (complex || (q.badInImag && q.badEntryIn && std::string(q.badEntryIn) == name)) {
    host::ArrayPtr a = host::complexMatrix(rows, cols, re, im);
    if (!complex) a->flags = 0;  // imaginary storage present, complex flag not set
    return a;
  }
  return host::realMatrix(rows, cols, re);
}

host::CallResult send(const Request& q) {
  host::ArrayPtr a = makeMatrix("A", q.aRows, q.aCols, q, q.complexA);
  host::ArrayPtr b = makeMatrix("B", q.bRows, q.bCols, q, false);
  host::ArrayPtr c = makeMatrix("C", q.cRows, q.cCols, q, false);
  host::ArrayPtr d = makeMatrix("D", q.dRows, q.dCols, q, false);
  host::ArrayPtr e = makeMatrix("E", q.eRows, q.eCols, q, q.complexE);
  host::ArrayPtr t = host::scalar(q.tol);
  std::vector<const haArray*> in{a.get(), b.get(), c.get(), d.get(), e.get(), t.get(), t.get()};
  in.resize(q.nrhs);
  return callEntry(q.nlhs, in);
}

struct CheckCase {
  const char* name;
  Request request;
  std::optional<ModuleError> expect;  // none: success
};

Request with(void (*edit)(Request&)) {
  Request q;
  edit(q);
  return q;
}

const CheckCase kChecks[] = {
    {"Valid", Request{}, std::nullopt},
    {"FiveInputs", with([](Request& q) { q.nrhs = 5; }), ModuleError::sixInputs},
    {"SevenInputs", with([](Request& q) { q.nrhs = 7; }), ModuleError::sixInputs},
    // The input count is checked before the output count and before any size.
    {"FiveInputsThreeOutputsBadSizes", with([](Request& q) {
       q.nrhs = 5;
       q.nlhs = 3;
       q.aCols = 3;
     }),
     ModuleError::sixInputs},
    {"ThreeOutputs", with([](Request& q) { q.nlhs = 3; }), ModuleError::tooManyOutputs},
    {"ThreeOutputsBadSizes", with([](Request& q) {
       q.nlhs = 3;
       q.aCols = 3;
     }),
     ModuleError::tooManyOutputs},
    {"ANotSquare", with([](Request& q) { q.aCols = 3; }), ModuleError::aNotSquare},
    {"ANotSquareAndBadB", with([](Request& q) {
       q.aCols = 3;
       q.bRows = 5;
     }),
     ModuleError::aNotSquare},
    {"BRows", with([](Request& q) { q.bRows = 3; }), ModuleError::bRowsMismatch},
    {"BRowsAndBadC", with([](Request& q) {
       q.bRows = 3;
       q.cCols = 1;
     }),
     ModuleError::bRowsMismatch},
    {"CCols", with([](Request& q) { q.cCols = 3; }), ModuleError::cColumnsMismatch},
    {"CColsAndBadD", with([](Request& q) {
       q.cCols = 3;
       q.dRows = 4;
     }),
     ModuleError::cColumnsMismatch},
    {"DRows", with([](Request& q) { q.dRows = 2; }), ModuleError::dSizeMismatch},
    {"DCols", with([](Request& q) { q.dCols = 2; }), ModuleError::dSizeMismatch},
    {"DBadAndEBad", with([](Request& q) {
       q.dCols = 2;
       q.eRows = 3;
       q.eCols = 2;
     }),
     ModuleError::dSizeMismatch},
    {"ERows", with([](Request& q) {
       q.eRows = 3;
       q.eCols = 2;
     }),
     ModuleError::eSizeMismatch},
    {"ECols", with([](Request& q) {
       q.eRows = 2;
       q.eCols = 3;
     }),
     ModuleError::eSizeMismatch},
    {"EBadAndTolBad", with([](Request& q) {
       q.eRows = 2;
       q.eCols = 3;
       q.tol = 2.0;
     }),
     ModuleError::eSizeMismatch},
    // An empty E of any shape is a standard system.
    {"EmptyEZeroRows", with([](Request& q) {
       q.eRows = 0;
       q.eCols = 5;
     }),
     std::nullopt},
    {"EmptyEZeroCols", with([](Request& q) {
       q.eRows = 7;
       q.eCols = 0;
     }),
     std::nullopt},
    {"TolZero", with([](Request& q) { q.tol = 0.0; }), std::nullopt},
    {"TolOne", with([](Request& q) { q.tol = 1.0; }), std::nullopt},
    {"TolNegative", with([](Request& q) { q.tol = -0.1; }), ModuleError::toleranceRange},
    {"TolAboveOne", with([](Request& q) { q.tol = 1.5; }), ModuleError::toleranceRange},
    {"TolInfinite", with([](Request& q) { q.tol = kInf; }), ModuleError::toleranceRange},
    // A NaN tolerance would let the reduction return wrong zeros as a success.
    {"TolNaN", with([](Request& q) { q.tol = kNaN; }), ModuleError::toleranceRange},
    {"TolBadAndNaNEntry", with([](Request& q) {
       q.tol = -1.0;
       q.badEntryIn = "A";
       q.badValue = kNaN;
     }),
     ModuleError::toleranceRange},
    {"NaNInA", with([](Request& q) {
       q.badEntryIn = "A";
       q.badValue = kNaN;
     }),
     ModuleError::nonFiniteEntry},
    {"InfInB", with([](Request& q) {
       q.badEntryIn = "B";
       q.badValue = kInf;
     }),
     ModuleError::nonFiniteEntry},
    {"MinusInfInC", with([](Request& q) {
       q.badEntryIn = "C";
       q.badValue = -kInf;
     }),
     ModuleError::nonFiniteEntry},
    {"NaNInD", with([](Request& q) {
       q.badEntryIn = "D";
       q.badValue = kNaN;
     }),
     ModuleError::nonFiniteEntry},
    {"NaNInE", with([](Request& q) {
       q.eRows = 2;
       q.eCols = 2;
       q.badEntryIn = "E";
       q.badValue = kNaN;
     }),
     ModuleError::nonFiniteEntry},
    {"InfInImaginaryPartOfComplexA", with([](Request& q) {
       q.complexA = true;
       q.badEntryIn = "A";
       q.badValue = kInf;
       q.badInImag = true;
     }),
     ModuleError::nonFiniteEntry},
    // Imaginary storage is tested even when the complex flag is not set.
    {"NaNInImaginaryStorageWithoutFlag", with([](Request& q) {
       q.badEntryIn = "C";
       q.badValue = kNaN;
       q.badInImag = true;
     }),
     ModuleError::nonFiniteEntry},
    {"NaNEntryAndComplexDescriptor", with([](Request& q) {
       q.complexA = true;
       q.eRows = 2;
       q.eCols = 2;
       q.badEntryIn = "B";
       q.badValue = kNaN;
     }),
     ModuleError::nonFiniteEntry},
    {"ComplexAWithRealE", with([](Request& q) {
       q.complexA = true;
       q.eRows = 2;
       q.eCols = 2;
     }),
     ModuleError::complexDescriptor},
    {"ComplexEWithRealSystem", with([](Request& q) {
       q.complexE = true;
       q.eRows = 2;
       q.eCols = 2;
     }),
     ModuleError::complexDescriptor},
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class Checks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Checks, RaiseTheFirstFailureInOrder) {
  const CheckCase& c = GetParam();
  host::CallResult r = send(c.request);
  if (!c.expect) {
    EXPECT_TRUE(r.ok) << r.id << ": " << r.message;
    EXPECT_EQ(r.blocks.reclaimed, 0u);
    return;
  }
  expectModuleError(r, *c.expect);
  // Whatever the module held when it raised is reclaimed by the host.
  EXPECT_EQ(r.blocks.taken, r.blocks.released + r.blocks.reclaimed);
  EXPECT_EQ(host::blocksHeld(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Gateway, Checks, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Gateway, OutputCountDecidesTheSecondOutput) {
  RMat a, b, c, d;
  slicotStandardExample(&a, &b, &c, &d);
  auto ha = toHost(a), hb = toHost(b), hc = toHost(c), hd = toHost(d), he = empty();
  auto ht = host::scalar(0.0);
  for (int nlhs : {0, 1, 2}) {
    host::CallResult r =
        callEntry(nlhs, {ha.get(), hb.get(), hc.get(), hd.get(), he.get(), ht.get()});
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.outputs.size(), static_cast<size_t>(std::max(nlhs, 1)));
    EXPECT_EQ(r.outputs[0]->dims[0], 2u);
    EXPECT_EQ(r.outputs[0]->dims[1], 1u);
    if (nlhs == 2) {
      EXPECT_EQ(r.outputs[1]->dims[0], 1u);
      EXPECT_EQ(r.outputs[1]->imagPart, nullptr);
      EXPECT_EQ(r.outputs[1]->realPart[0], 2.0);
    }
  }
}

TEST(Gateway, InputsAreNotModified) {
  Rng rng(7);
  RMat a = rng.real(4, 4), b = rng.real(4, 2), c = rng.real(3, 4), d = rng.real(3, 2),
       e = rng.real(4, 4);
  for (bool descriptor : {false, true}) {
    auto ha = toHost(a), hb = toHost(b), hc = toHost(c), hd = toHost(d);
    host::ArrayPtr he = descriptor ? toHost(e) : empty();
    auto ht = host::scalar(0.0);
    host::CallResult r = callEntry(2, {ha.get(), hb.get(), hc.get(), hd.get(), he.get(), ht.get()});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(std::vector<double>(ha->realPart, ha->realPart + 16), a.v);
    EXPECT_EQ(std::vector<double>(hb->realPart, hb->realPart + 8), b.v);
    EXPECT_EQ(std::vector<double>(hc->realPart, hc->realPart + 12), c.v);
    EXPECT_EQ(std::vector<double>(hd->realPart, hd->realPart + 6), d.v);
    if (descriptor) {
      EXPECT_EQ(std::vector<double>(he->realPart, he->realPart + 16), e.v);
    }
  }
}

// Dimensions the libraries' 32-bit integers cannot hold, on arrays without elements
// (so that the host can make them): the shape checks compare them in full, and a shape
// that passes them but whose sums or workspace lengths do not fit is refused before
// anything is narrowed. An accepted shape may still need more memory than there is,
// which the host reports; either way nothing is printed.
struct HugeShape {
  const char* name;
  haSize n, m, p;
  haSize dRows, dCols;
  bool complex;
  std::optional<ModuleError> error;  // none: success, or the host's error below
  bool outOfMemory = false;          // the host reports that memory ran out
};

constexpr haSize k31 = haSize{1} << 31, k32 = haSize{1} << 32;
constexpr ModuleError kTooLarge = ModuleError::dimensionsTooLarge;
const char* const kOutOfMemory = "host:OutOfMemory";

const HugeShape kHugeShapes[] = {
    // B 0 x (2^32+1) and C (2^32+1) x 0 narrow to one column and one row: D must still
    // be (2^32+1) x (2^32+1), not 1 x 1.
    {"WrappedSizesDoNotMatchD", 0, k32 + 1, k32 + 1, 1, 1, false, ModuleError::dSizeMismatch},
    {"InputsOf2To32Minus1", 0, k32 - 1, 0, 0, k32 - 1, false, kTooLarge},
    {"InputsOf2To31", 0, k31, 0, 0, k31, false, kTooLarge},
    {"OutputsOf2To31Plus1", 0, 0, k31 + 1, k31 + 1, 0, false, kTooLarge},
    {"ComplexInputsOf2To32", 0, k32, 0, 0, k32, true, kTooLarge},
    // n + m + p + 1 = 2^31: the integer work no longer fits.
    {"IntegerWorkOf2To31", 0, k31 - 1, 0, 0, k31 - 1, false, kTooLarge},
    // ab08nd's least workspace 3m - 1 just fits, and just does not.
    {"StandardWorkspaceFits", 0, 715827882, 0, 0, 715827882, false, std::nullopt, true},
    {"StandardWorkspaceDoesNotFit", 0, 715827883, 0, 0, 715827883, false, kTooLarge},
    // ab8nxz's least workspace 4q - 1 for q = max(m, p).
    {"ComplexWorkspaceDoesNotFit", 0, 0, 536870913, 536870913, 0, true, kTooLarge},
};

void PrintTo(const HugeShape& c, std::ostream* os) { *os << c.name; }

class HugeShapes : public ::testing::TestWithParam<HugeShape> {};

TEST_P(HugeShapes, AreRefusedBeforeNarrowingAndPrintNothing) {
  const HugeShape& c = GetParam();
  auto matrix = [&](haSize rows, haSize cols) {
    return c.complex ? host::complexMatrix(rows, cols, std::vector<double>{}, std::vector<double>{})
                     : host::realMatrix(rows, cols);
  };
  host::ArrayPtr a = matrix(c.n, c.n), b = matrix(c.n, c.m), cm = matrix(c.p, c.n),
                 d = matrix(c.dRows, c.dCols), e = empty(), t = host::scalar(0.0);
  host::CallResult r;
  const std::string printed = capturedStdout([&] {
    r = callEntry(2, {a.get(), b.get(), cm.get(), d.get(), e.get(), t.get()});
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(r.blocks.taken, r.blocks.released + r.blocks.reclaimed);
  if (c.outOfMemory) {
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.id, kOutOfMemory);
    return;
  }
  if (!c.error) {
    EXPECT_TRUE(r.ok) << r.id << ": " << r.message;
    return;
  }
  expectModuleError(r, *c.error);
}

INSTANTIATE_TEST_SUITE_P(Gateway, HugeShapes, ::testing::ValuesIn(kHugeShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
