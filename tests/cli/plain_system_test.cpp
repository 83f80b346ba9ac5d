// The reader of the common JSON form (request/plain_system.h): its numbers are the
// doubles strtod gives (integers as the general reader keeps them), whether they are
// read eight bytes at a time or one at a time; it declines every text the general
// reader must judge; and the arrays it builds are the general reader's, bit for bit.
#include <gtest/gtest.h>

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plain_system.h"
#include "system_reader.h"

namespace {

using pelzar::PlainSystem;
using pelzar::readPlainNumber;
using pelzar::readPlainSystem;
using pelzar::readSystem;

std::uint64_t bitsOf(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// What the general reader makes of a JSON number: an integer literal is a 64-bit
// integer made a double, anything else strtod's correctly rounded double.
double expected(const std::string& t) {
  if (t.find_first_of(".eE") == std::string::npos)
    return static_cast<double>(std::strtoll(t.c_str(), nullptr, 10));
  return std::strtod(t.c_str(), nullptr);
}

// Reads t alone (byte by byte: too short for the eight-byte reads) and followed by the
// rest of a row (so that the eight-byte reads apply); both must agree and stop right
// after t. Returns whether the number was read; a number read must be strtod's.
bool readsAsStrtod(const std::string& t) {
  const std::string padded = t + ", " + std::string(60, ' ') + "]";
  const char* p = t.data();
  const char* q = padded.data();
  double x = 0, y = 0;
  const bool alone = readPlainNumber(&p, t.data() + t.size(), &x);
  const bool inRow = readPlainNumber(&q, padded.data() + padded.size(), &y);
  EXPECT_EQ(alone, inRow) << t;
  if (!alone || !inRow) return false;
  EXPECT_EQ(p, t.data() + t.size()) << t;
  EXPECT_EQ(q, padded.data() + t.size()) << t;
  EXPECT_EQ(bitsOf(x), bitsOf(expected(t))) << t << ": " << x;
  EXPECT_EQ(bitsOf(y), bitsOf(x)) << t;
  return true;
}

TEST(PlainNumbers, HardCasesAreReadAsStrtodReadsThem) {
  const char* read[] = {
      // Integers, as 64-bit integers: "-0" is +0.
      "0", "-0", "7", "-12", "123456789012345678", "-999999999999999999", "9007199254740993",
      // Signed zeros, whatever the exponent.
      "0.0", "-0.0", "0e0", "-0e-5", "0.000", "-0.0E+99999",
      // One rounding of exact operands, and the edges of that shortcut.
      "0.1", "0.2", "0.3", "1e22", "1e-22", "9007199254740992.0", "9007199254740994.0",
      // 16 to 19 significant digits, near powers of ten and two.
      "0.30000000000000004", "1.3597475403099617", "-0.056064439045617594",
      "0.03419276725318417", "9.999999999999999e22", "1.2345678901234567e+20",
      "1.000000000000000111", "1.000000000000000112", "2.000000000000000222",
      "0.9999999999999999999", "999999999999999999.9", "184467440737095516.5",
      "7.450580596923828125e-9", "0.5", "0.25", "0.125", "0.0000152587890625",
      // Halfway between two doubles, with the exponent positive (exact rounding) and one
      // just beside it.
      "9007199254740993.0e1", "9007199254740993.1",
      // The ends of the exponent range taken here.
      "1e27", "1e-27", "1.844674407370955161e45", "1.5e-05", "1E-5", "1e+5",
  };
  for (const char* t : read) EXPECT_TRUE(readsAsStrtod(t)) << t;
  // Left to the general reader: not JSON numbers, more digits than taken here, magnitudes
  // outside 1e-27 .. 1e46, and values exactly halfway between two doubles (below 2^53
  // these are ties of the shortcut's range; the ones here have fractions).
  const char* declined[] = {
      "", "-", "+1", "01", "-01", "1.", ".5", "1e", "1e+", "--1", "1e123456", "Inf",
      "NaN", "1234567890123456789",    // an integer beyond 18 digits
      "0.12345678901234567890",        // 20 significant digits
      "1.0000000000000000000",         // trailing zeros count
      "9999999999999999999.0", "1.844674407370955161e46",
      "1e28", "1e-28", "0.0000000000000000000000000001", "2.2250738585072011e-308",
      "1.7976931348623157e308", "4.9406564584124654e-324",
      "9007199254740993.0", "4503599627370496.5", "4503599627370497.5",  // halfway
  };
  for (const char* t : declined) EXPECT_FALSE(readsAsStrtod(t)) << t;
}

TEST(PlainNumbers, RandomNumbersAreReadAsStrtodReadsThem) {
  std::mt19937_64 g(20261225);
  char buf[64];
  long accepted = 0, tried = 0;
  for (int i = 0; i < 40000; ++i) {
    // Doubles of every binary exponent from 1e-9 to 5e17 (whose 17 digits the reader
    // takes, and which the shortest form writes as integers of at most 18 digits),
    // written as the tool's inputs are: 17 digits and the shortest form.
    const double x = std::ldexp(static_cast<double>(g() >> 11) / 9007199254740992.0 + 0.5,
                                static_cast<int>(g() % 89) - 30) *
                     (g() & 1 ? -1 : 1);
    std::snprintf(buf, sizeof buf, "%.17g", x);
    accepted += readsAsStrtod(buf);
    *std::to_chars(buf, buf + sizeof buf, x).ptr = '\0';
    accepted += readsAsStrtod(buf);
    std::snprintf(buf, sizeof buf, "%.15g", x);
    accepted += readsAsStrtod(buf);
    tried += 3;
    // Digit strings of 1 to 20 digits with the point anywhere and an exponent or none.
    const int digits = 1 + static_cast<int>(g() % 20);
    std::string t = g() & 1 ? "-" : "";
    std::string body;
    for (int k = 0; k < digits; ++k) body += static_cast<char>('0' + g() % 10);
    const int point = static_cast<int>(g() % (digits + 1));
    t += point == 0 ? "0." + body : body.substr(0, point) + (point < digits ? "." + body.substr(point) : "");
    if (g() & 1) t += (g() & 1 ? "e" : "E") + std::to_string(static_cast<int>(g() % 60) - 30);
    readsAsStrtod(t);
  }
  // The forms the tool's inputs have are all taken here (save the rare ties).
  EXPECT_GT(accepted, tried - 5);
  // Exact binary fractions t 2^-j = t 5^j 10^-j, ties among them (t of 54 bits) and
  // their neighbours one unit of the last digit away, with 1 to 27 digits after the
  // point: where the reciprocal product cannot decide and the exact comparison must.
  for (int j = 1; j <= 27; ++j) {
    std::uint64_t p5 = 1;
    for (int k = 0; k < j; ++k) p5 *= 5;
    const std::uint64_t limit = 10000000000000000000ull / p5;
    for (int r = 0; r < 300; ++r) {
      std::uint64_t t = (r % 3 == 0 ? (1ull << 53) + g() % (1ull << 53) : g() % limit) | 1;
      if (t >= limit) t = (g() % limit) | 1;
      for (int d = -1; d <= 1; ++d) {
        std::snprintf(buf, sizeof buf, "%" PRIu64 "e-%d", t * p5 + d, j);
        readsAsStrtod(buf);
        std::string s = std::to_string(t * p5 + d);
        if (static_cast<int>(s.size()) > j)
          s.insert(s.size() - j, ".");
        else
          s = "0." + std::string(j - s.size(), '0') + s;
        readsAsStrtod(s);
      }
    }
  }
}

TEST(PlainSystem, DeclinesWhatTheGeneralReaderMustJudge) {
  const char* declined[] = {
      "", "[1, 2]", "{}", R"({"A": 1, "B": 1})", R"({"A": null, "B": 1, "C": 1})",
      R"({"A": 1, "B": 1, "C": 1, "A": 1})", R"({"A": 1, "B": 1, "C": 1, "E": null, "E": 1})",
      R"({"A": 1, "B": 1, "C": 1, "e": 1})", R"({"A ": 1, "B": 1, "C": 1})",
      R"({"\u0041": 1, "B": 1, "C": 1})", R"({"A": 1, "B": 1, "C": 1} x)",
      R"({"A": 1, "B": 1, "C": 1,})", R"({"A": 1, "B": 1, "C": 1)", R"({"A": [[1, 2], [3]], "B": 1, "C": 1})",
      R"({"A": [[1, 2,]], "B": 1, "C": 1})", R"({"A": [[1 2]], "B": 1, "C": 1})",
      R"({"A": [1, 2], "B": 1, "C": 1})", R"({"A": [[]], "B": 1, "C": 1})",
      R"({"A": [[1]], "B": [["2"]], "C": 1})", R"({"A": [[[1, 2]]], "B": 1, "C": 1})",
      R"({"A": {"rows": 1, "cols": 1}, "B": 1, "C": 1})", R"({"A": [[true]], "B": 1, "C": 1})",
      R"({"A": [[nul]], "B": 1, "C": 1})", R"({"A": 1, "B": 1, "C": 1, "tol": [0.1]})",
      R"({"A": 1, "B": 1, "C": 1, "tol": "0.1"})", R"({"A": [[1e400]], "B": 1, "C": 1})",
      R"({"A": [[12x]], "B": 1, "C": 1})", R"({"A": [[01]], "B": 1, "C": 1})",
      "{\"A\": [[1\xff]], \"B\": 1, \"C\": 1}", R"({"A": [[1]], "B": 1, "C": 1, "D": nullx})",
  };
  PlainSystem s;
  for (const char* t : declined) EXPECT_FALSE(readPlainSystem(t, &s)) << t;
  // And what it takes: every JSON space, null, [] and single numbers.
  ASSERT_TRUE(readPlainSystem(" {\"A\" :\t[[1,\r\n2]] ,\"B\":[ [ 3 ] , [4] ],\"C\": -5, \"D\": null,"
                              " \"E\": [], \"tol\": 0.25 }\n",
                              &s));
  EXPECT_EQ(s.value[0].rows, 1u);
  EXPECT_EQ(s.value[0].cols, 2u);
  EXPECT_EQ(s.value[1].rows, 2u);
  EXPECT_EQ(s.value[1].cols, 1u);
  EXPECT_EQ(s.value[2].rows * s.value[2].cols, 1u);
  EXPECT_FALSE(s.value[3].given);
  EXPECT_TRUE(s.value[4].given);
  EXPECT_EQ(s.value[4].rows, 0u);
  ASSERT_TRUE(s.value[5].given);
  EXPECT_EQ(s.values, (std::vector<double>{1, 2, 3, 4, -5, 0.25}));
}

std::vector<std::uint64_t> bits(const haArray* a) {
  std::vector<std::uint64_t> out;
  if (!a) return out;
  out.push_back(a->dims[0]);
  out.push_back(a->dims[1]);
  for (std::size_t k = 0; k < a->dims[0] * a->dims[1]; ++k) out.push_back(bitsOf(a->realPart[k]));
  return out;
}

// Random systems in the forms users write, read once here and once by the general
// reader (a tol of 20 significant digits sends the text there): the same arrays.
TEST(PlainSystem, BuildsTheGeneralReadersArrays) {
  std::mt19937_64 g(7);
  std::normal_distribution<double> normal;
  char buf[64];
  auto number = [&]() -> std::string {
    const double x = normal(g) * std::pow(10.0, static_cast<double>(g() % 9) - 4);
    switch (g() % 6) {
      case 0:
        std::snprintf(buf, sizeof buf, "%.17g", x);
        return buf;
      case 1:
        return std::to_string(static_cast<long long>(x * 100));
      case 2:
        return g() & 1 ? "-0.0" : "0";
      default:
        *std::to_chars(buf, buf + sizeof buf, x).ptr = '\0';
        return buf;
    }
  };
  auto matrix = [&](int rows, int cols) {
    if (rows == 1 && cols == 1 && g() % 3 == 0) return number();
    std::string m = "[";
    for (int i = 0; i < rows; ++i) {
      m += i ? ", [" : "[";
      for (int j = 0; j < cols; ++j) m += (j ? ", " : "") + number();
      m += "]";
    }
    return m + "]";
  };
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + static_cast<int>(g() % 6), m = 1 + static_cast<int>(g() % 3),
              p = 1 + static_cast<int>(g() % 3);
    std::string text = "{\"A\": " + matrix(n, n) + ", \"B\": " + matrix(n, m) + ", \"C\": " +
                       matrix(p, n);
    switch (g() % 3) {
      case 0:
        text += ", \"D\": " + matrix(p, m);
        break;
      case 1:
        text += ", \"D\": null";
        break;
      default:
        break;
    }
    if (g() % 2) text += ", \"E\": " + matrix(n, n);
    PlainSystem plain;
    ASSERT_TRUE(readPlainSystem(text + ", \"tol\": 0.1}", &plain)) << text;
    ASSERT_FALSE(readPlainSystem(text + ", \"tol\": 0.10000000000000000000}", &plain)) << text;
    const auto here = readSystem(text + ", \"tol\": 0.1}");
    const auto general = readSystem(text + ", \"tol\": 0.10000000000000000000}");
    const auto a = here.inputs(), b = general.inputs();
    for (std::size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(bits(a[k]), bits(b[k])) << "input " << k << " of " << text;
      EXPECT_FALSE(host::isComplex(a[k]));
    }
  }
}

}  // namespace
