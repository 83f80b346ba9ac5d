// The tool's reader: numbers written as text, the matrix forms and what makes a
// matrix complex, the optional E and tol, and the messages for unusable input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "system_file.h"
#include "system_reader.h"
#include "temp_dir.h"

namespace {

using pelzar::InputError;
using pelzar::parseNumberText;
using pelzar::readSystem;
using cplx = std::complex<double>;

const double inf = std::numeric_limits<double>::infinity();

struct TextCase {
  const char* text;
  double re, im;
  bool imaginary;
};

TEST(NumberText, ReadsTheFormsUsersWrite) {
  const TextCase cases[] = {
      {"2.5", 2.5, 0, false},
      {"-3i", 0, -3, true},
      {"1-2i", 1, -2, true},
      {"1-2j", 1, -2, true},  // j as well, as Python writes it
      {"j", 0, 1, true},
      {"-2.5e1j", 0, -25, true},
      {"i", 0, 1, true},
      {"-i", 0, -1, true},
      {"+i", 0, 1, true},
      {"1+i", 1, 1, true},
      {"2+0i", 2, 0, true},
      {" 1e-3 + 2.5E2i ", 1e-3, 250, true},
      {"Inf", inf, 0, false},
      {"-Inf", -inf, 0, false},
      {"inf", inf, 0, false},
      {"-Infi", 0, -inf, true},
      {"1e400", inf, 0, false},
      {".5", 0.5, 0, false},
      {"7.", 7, 0, false},
      {"-0", -0.0, 0, false},
      {"0.1", 0.1, 0, false},
      {"0.30000000000000004", 0.30000000000000004, 0, false},
  };
  for (const auto& c : cases) {
    cplx z;
    bool imaginary = !c.imaginary;
    ASSERT_TRUE(parseNumberText(c.text, &z, &imaginary)) << c.text;
    EXPECT_EQ(z.real(), c.re) << c.text;  // exact: the text is read as strtod reads it
    EXPECT_EQ(z.imag(), c.im) << c.text;
    EXPECT_EQ(imaginary, c.imaginary) << c.text;
  }
  cplx z;
  bool imaginary = false;
  ASSERT_TRUE(parseNumberText("NaN", &z, &imaginary));
  EXPECT_TRUE(std::isnan(z.real()));
  EXPECT_FALSE(imaginary);
  ASSERT_TRUE(parseNumberText("1+NaNi", &z, &imaginary));
  EXPECT_EQ(z.real(), 1.0);
  EXPECT_TRUE(std::isnan(z.imag()));
}

TEST(NumberText, RefusesWhatIsNotANumber) {
  for (const char* text : {"", " ", "abc", "1+2", "2i+1", "1-2i-3i", "--1", "1e", "e5", "0x10",
                           "1,5", "i i", "Infinity", "1 2", "+", ".", "2J", "1+2ij", "ji"}) {
    cplx z;
    bool imaginary = false;
    EXPECT_FALSE(parseNumberText(text, &z, &imaginary)) << '"' << text << '"';
  }
}

std::vector<double> realPart(const haArray* a) {
  return std::vector<double>(a->realPart, a->realPart + a->dims[0] * a->dims[1]);
}
std::vector<double> imagPart(const haArray* a) {
  return std::vector<double>(a->imagPart, a->imagPart + a->dims[0] * a->dims[1]);
}

TEST(ReadSystem, RowsBecomeColumnMajorArrays) {
  auto s = readSystem(R"({"A": [[1, 2, 3], [4, 5, 6]], "B": [[7], [8]], "C": 9, "D": "2.5"})");
  const haArray* a = s.a.get();
  EXPECT_EQ(a->dims[0], 2u);
  EXPECT_EQ(a->dims[1], 3u);
  EXPECT_EQ(realPart(a), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(s.b->dims[0], 2u);
  EXPECT_EQ(s.b->dims[1], 1u);
  EXPECT_EQ(realPart(s.c.get()), std::vector<double>{9});
  EXPECT_EQ(realPart(s.d.get()), std::vector<double>{2.5});
  for (const haArray* x : s.inputs()) EXPECT_FALSE(host::isComplex(x));
  // No E: a standard system, sent as a 0x0 E; no tol: 0.
  EXPECT_EQ(s.e->dims[0] * s.e->dims[1], 0u);
  EXPECT_EQ(realPart(s.tol.get()), std::vector<double>{0});
}

TEST(ReadSystem, PairsAndImaginaryTextMakeTheirMatrixComplex) {
  auto s = readSystem(R"({"A": [[1, [2, 0]], [3, 4]], "B": [["1-2i"], [5]], "C": [["2+0i", "7"]],
                          "D": [[[0.5, "-Inf"]]], "E": [[1, 2], [3, 4]]})");
  const haArray* a = s.a.get();
  ASSERT_TRUE(host::isComplex(a));  // [2, 0] counts although its imaginary part is 0
  EXPECT_EQ(realPart(a), (std::vector<double>{1, 3, 2, 4}));
  EXPECT_EQ(imagPart(a), (std::vector<double>{0, 0, 0, 0}));
  ASSERT_TRUE(host::isComplex(s.b.get()));
  EXPECT_EQ(imagPart(s.b.get()), (std::vector<double>{-2, 0}));
  EXPECT_TRUE(host::isComplex(s.c.get()));
  ASSERT_TRUE(host::isComplex(s.d.get()));
  EXPECT_EQ(imagPart(s.d.get()), std::vector<double>{-inf});
  EXPECT_FALSE(host::isComplex(s.e.get()));
  EXPECT_EQ(s.e->imagPart, nullptr);
}

TEST(ReadSystem, EmptyAndZeroMatrixForms) {
  struct Case {
    const char* matrix;
    haSize rows, cols;
  };
  const Case cases[] = {{"[]", 0, 0},
                        {R"({"rows": 3, "cols": 0})", 3, 0},
                        {R"({"rows": 0, "cols": 2})", 0, 2},
                        {R"({"cols": 2, "rows": 2})", 2, 2},
                        {"[[]]", 1, 0},
                        {"[[], []]", 2, 0}};
  // Read as E, which nothing fills in (D is: see DefaultsOfD below).
  for (const auto& c : cases) {
    auto s = readSystem(std::string(R"({"A": 1, "B": 1, "C": 1, "D": 1, "E": )") + c.matrix + "}");
    const haArray* d = s.e.get();
    EXPECT_EQ(d->dims[0], c.rows) << c.matrix;
    EXPECT_EQ(d->dims[1], c.cols) << c.matrix;
    for (double x : realPart(d)) EXPECT_EQ(x, 0.0) << c.matrix;
    EXPECT_FALSE(host::isComplex(d));
  }
  for (const char* e : {R"("E": null)", R"("E": [])"}) {
    auto s = readSystem(std::string(R"({"A": 1, "B": 1, "C": 1, "D": 1, )") + e + "}");
    EXPECT_EQ(s.e->dims[0] * s.e->dims[1], 0u) << e;
  }
}

// D as control engineers write it: absent, null, [] or a scalar 0 is the p x m zero
// matrix (a complex zero stays complex); anything else is read as written, for the module
// to judge (a nonzero scalar with two outputs, a 0x3 D).
TEST(ReadSystem, DefaultsOfD) {
  struct Case {
    const char* d;  // the text of "D": ..., or null for no key
    haSize rows, cols;
    bool complex;
    double first;  // the first entry, when there is one
  };
  const Case cases[] = {{nullptr, 2, 3, false, 0.0},
                        {"null", 2, 3, false, 0.0},
                        {"[]", 2, 3, false, 0.0},
                        {"0", 2, 3, false, 0.0},
                        {"[[0]]", 2, 3, false, 0.0},
                        {R"("-0")", 2, 3, false, 0.0},
                        {"[[[0, 0]]]", 2, 3, true, 0.0},
                        {R"({"rows": 0, "cols": 0})", 2, 3, false, 0.0},
                        {"2", 1, 1, false, 2.0},
                        {R"("0+1e-300i")", 1, 1, true, 0.0},
                        {R"({"rows": 0, "cols": 3})", 0, 3, false, 0.0},
                        {"[[0, 0, 0]]", 1, 3, false, 0.0}};
  const std::string abc = R"({"A": [[1, 0], [0, 1]], "B": [[1, 0, 0], [0, 1, 0]], "C": [[1, 0], [0, 1]])";
  for (const auto& c : cases) {
    const std::string text = abc + (c.d ? std::string(", \"D\": ") + c.d : "") + "}";
    auto s = readSystem(text);
    const haArray* d = s.d.get();
    EXPECT_EQ(d->dims[0], c.rows) << text;
    EXPECT_EQ(d->dims[1], c.cols) << text;
    EXPECT_EQ(host::isComplex(d), c.complex) << text;
    const auto values = realPart(d);
    for (std::size_t k = 0; k < values.size(); ++k) EXPECT_EQ(values[k], k ? 0.0 : c.first) << text;
  }
  // With one input and one output a scalar D is D itself; 0 is the same 1x1 zero.
  EXPECT_EQ(realPart(readSystem(R"({"A": 1, "B": 1, "C": 1, "D": 5})").d.get()),
            std::vector<double>{5.0});
  const auto siso = readSystem(R"({"A": 1, "B": 1, "C": 1})");
  EXPECT_EQ(siso.d->dims[0] * siso.d->dims[1], 1u);
}

TEST(ReadSystem, TolFromTheFileOrTheOverride) {
  const char* base = R"({"A": 1, "B": 1, "C": 1, "D": 1, "tol": )";
  EXPECT_EQ(realPart(readSystem(std::string(base) + "0.25}").tol.get())[0], 0.25);
  EXPECT_EQ(realPart(readSystem(std::string(base) + "\"1e-3\"}").tol.get())[0], 1e-3);
  EXPECT_EQ(realPart(readSystem(std::string(base) + "null}").tol.get())[0], 0.0);
  EXPECT_TRUE(std::isnan(realPart(readSystem(std::string(base) + "\"NaN\"}").tol.get())[0]));
  // Out-of-range values are the module's to refuse.
  EXPECT_EQ(realPart(readSystem(std::string(base) + "-3}").tol.get())[0], -3.0);
  const double override = 0.5;
  EXPECT_EQ(realPart(readSystem(std::string(base) + "0.25}", &override).tol.get())[0], 0.5);
}

// Sizes and finiteness are not the reader's business: they reach the module.
TEST(ReadSystem, PassesShapesAndNonFiniteEntriesThrough) {
  auto s = readSystem(R"({"A": [[1, 2, 3], [4, 5, 6]], "B": [["NaN"]], "C": {"rows": 5, "cols": 1},
                          "D": [[1, 2]], "E": [[1, 2]], "tol": 7})");
  EXPECT_EQ(s.a->dims[1], 3u);
  EXPECT_TRUE(std::isnan(s.b->realPart[0]));
  EXPECT_EQ(s.e->dims[1], 2u);
}

TEST(ReadSystem, UnusableInputIsNamed) {
  struct Case {
    const char* text;
    const char* message;  // expected start of the message
    long line, column;
  };
  const Case cases[] = {
      {"{\"A\": 1,\n \"B\": 1,, \"C\": 1}", "malformed JSON: syntax error while parsing object key",
       2, 9},
      {"", "malformed JSON: ", 1, 1},
      {R"({"A": 1, "B": 1, "C": 1, "D": 1} x)", "malformed JSON: ", 1, 34},
      // A word that is no literal or number is pointed at where it begins.
      {"not json", "malformed JSON: syntax error while parsing value - invalid literal", 1, 1},
      {"{\"A\": 12x}", "malformed JSON: ", 1, 7},
      {"{\"A\":\n  tru }", "malformed JSON: ", 2, 3},
      {"{\"A\": -}", "malformed JSON: ", 1, 7},
      {"[1, 2,]", "malformed JSON: ", 1, 7},
      {"[1, 2]", "expected a JSON object", 0, 0},
      {R"({"A": 1, "C": 1, "D": 1})", "missing matrix \"B\"", 0, 0},
      {R"({"A": null, "B": 1, "C": 1, "D": 1})", "missing matrix \"A\"", 0, 0},
      {R"({"A": 1, "B": 1, "C": 1, "D": 1, "e": 1})", "unknown key \"e\"", 0, 0},
      {R"({"A": 1, "B": 1, "C": 1, "D": 1, "A": 2})", "key \"A\" given twice", 0, 0},
      // A null counts as given: the second key is refused whichever of the two is null.
      {R"({"A": 1, "B": 1, "C": 1, "D": 1, "E": null, "E": [[1]]})", "key \"E\" given twice", 0, 0},
      {R"({"A": 1, "B": 1, "C": 1, "D": 1, "E": [[1]], "E": null})", "key \"E\" given twice", 0, 0},
      {R"({"A": null, "B": 1, "C": 1, "D": 1, "A": 2})", "key \"A\" given twice", 0, 0},
      {R"({"A": 1, "B": 1, "C": 1, "D": 1, "tol": null, "tol": 0.5})", "key \"tol\" given twice", 0,
       0},
      {R"({"A": {"rows": 1, "cols": 1, "cols": 5}, "B": 1, "C": 1, "D": 1})",
       "matrix \"A\": key \"cols\" given twice", 0, 0},
      {R"({"A": 1, "B": 1, "C": 1, "D": {"rows": 0, "rows": 0, "cols": 0}})",
       "matrix \"D\": key \"rows\" given twice", 0, 0},
      {R"({"A": [[1e400]], "B": 1, "C": 1, "D": 1})", "a number beyond the range of doubles", 0, 0},
      {"{\"A\": \"\xff\", \"B\": 1, \"C\": 1, \"D\": 1}",
       "malformed JSON: syntax error while parsing value - invalid string", 1, 8},
      {R"({"A": [[1, 2], [3]], "B": 1, "C": 1, "D": 1})",
       "matrix \"A\": row 2 has 1 entry, row 1 has 2", 0, 0},
      {R"({"A": [1, 2], "B": 1, "C": 1, "D": 1})", "matrix \"A\": row 1 is not a list of entries",
       0, 0},
      {R"({"A": 1, "B": [[1, "x"]], "C": 1, "D": 1})",
       "matrix \"B\", row 1, entry 2: \"x\" is not a number", 0, 0},
      {R"({"A": 1, "B": 1, "C": [[true]], "D": 1})",
       "matrix \"C\", row 1, entry 1: true is not a number", 0, 0},
      {R"({"A": 1, "B": 1, "C": [[[1, 2, 3]]], "D": 1})",
       "matrix \"C\", row 1, entry 1: [1,2,3] is not a number", 0, 0},
      {R"({"A": 1, "B": 1, "C": [[[1, "2i"]]], "D": 1})", "matrix \"C\", row 1, entry 1:", 0, 0},
      {R"({"A": 1, "B": 1, "C": 1, "D": {"rows": -1, "cols": 2}})",
       "matrix \"D\": \"rows\" must be a whole number", 0, 0},
      {R"({"A": 1, "B": 1, "C": 1, "D": {"rows": 1.5, "cols": 2}})",
       "matrix \"D\": \"rows\" must be a whole number", 0, 0},
      {R"({"A": 1, "B": 1, "C": 1, "D": {"rows": 3000000000, "cols": 2}})",
       "matrix \"D\": \"rows\" must be", 0, 0},
      {R"({"A": 1, "B": 1, "C": 1, "D": {"rows": 1}})", "matrix \"D\": missing \"cols\"", 0, 0},
      {R"({"A": 1, "B": 1, "C": 1, "D": {"rows": 1, "cols": 1, "re": 2}})",
       "matrix \"D\": unknown key \"re\"", 0, 0},
      {R"({"A": 1, "B": 1, "C": 1, "D": 1, "tol": "1+2i"})",
       "\"tol\": \"1+2i\" is not a real number", 0, 0},
      {R"({"A": 1, "B": 1, "C": 1, "D": 1, "tol": [0.1]})", "\"tol\": [0.1] is not a real number",
       0, 0},
  };
  for (const auto& c : cases) {
    try {
      readSystem(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_EQ(e.column(), c.column) << c.text;
    }
  }
}

// A JSON file is parsed where it is mapped, with zeros past its end for the parser's
// reads ahead: files that end just before, at and after a page's end (where nothing of
// the file's own mapping lies past the text) read as the same text does from memory.
TEST(ReadSystemFile, FilesEndingAroundAPageBoundaryReadAsTheirText) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::string head = R"({"A": [[1, 2], [3, 4]], "B": [[5], [6]], "C": [[7, 8]], "tol": 0.125)";
  const testing_support::TempDir dir("pelzar-reader-test");
  const std::string name = dir.file("system.json");
  for (std::size_t size : {page - 65, page - 64, page - 63, page - 1, page, page + 1, 2 * page}) {
    // Spaces before the closing brace, which is the file's last byte.
    const std::string text = head + std::string(size - head.size() - 1, ' ') + "}";
    ASSERT_EQ(text.size(), size);
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
    const pelzar::SystemArrays fromFile = pelzar::readSystemFile(name, {});
    const pelzar::SystemArrays fromText = readSystem(text);
    EXPECT_EQ(realPart(fromFile.a.get()), (std::vector<double>{1, 3, 2, 4})) << size;
    const auto inputs = fromFile.inputs(), expected = fromText.inputs();
    ASSERT_EQ(inputs.size(), expected.size());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      EXPECT_EQ(inputs[k]->dims[0], expected[k]->dims[0]) << size << " input " << k;
      EXPECT_EQ(inputs[k]->dims[1], expected[k]->dims[1]) << size << " input " << k;
      EXPECT_EQ(realPart(inputs[k]), realPart(expected[k])) << size << " input " << k;
    }
  }
  // Malformed text in a mapped file: the place is counted in the file's text.
  std::FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string bad = head + std::string(page - head.size() - 2, ' ') + ",}";
  ASSERT_EQ(std::fwrite(bad.data(), 1, bad.size(), f), bad.size());
  std::fclose(f);
  try {
    pelzar::readSystemFile(name, {});
    ADD_FAILURE() << "accepted a trailing comma";
  } catch (const InputError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_EQ(e.column(), static_cast<long>(page));
  }
}

}  // namespace
