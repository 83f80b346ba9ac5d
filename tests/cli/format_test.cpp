// The tool's printed numbers: 17 significant digits, exactly what "%.17g" writes, and
// each reads back as the same double (sign of zero included); JSON output parses back
// to the same values, with what JSON cannot hold written as the input writes it ("Inf",
// "-Inf", "NaN"), which the reader takes back.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>
#include <string>

#include "format.h"
#include "number_text.h"
#include "system_reader.h"

namespace {

const double kAwkward[] = {
    0.0,
    -0.0,
    0.1,
    -0.1,
    1.0 / 3.0,
    2.0 / 3.0,
    0.30000000000000004,
    1.0,
    -2.0,
    7.0,
    1e15,
    1e16,
    1e17,
    1e22,
    1e23,
    9007199254740992.0,  // 2^53
    9007199254740991.0,  // whole numbers below it are written as integers
    -9007199254740991.0,
    4503599627370497.0,  // 2^52 + 1
    -4096.0,
    123456789.0,
    2.5,
    9007199254740993.0,  // rounds to 2^53
    123456789012345680.0,
    DBL_MAX,
    -DBL_MAX,
    DBL_MIN,
    std::nextafter(DBL_MIN, 0.0),  // the largest subnormal
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    DBL_EPSILON,
    1.0 + DBL_EPSILON,
    std::nextafter(1.0, 0.0),
    5e-324 * 3,
    1.7976931348623157e308 / 3,
    6.02214076e23,
    -1.25e-7,
};

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A JSON reader takes "-0" for the integer 0: in JSON, zeros compare by value.
bool sameJsonValue(const nlohmann::json& j, double x) {
  return x == 0.0 ? j.get<double>() == 0.0 : sameDouble(j.get<double>(), x);
}

TEST(FormatNumber, WritesPrintfDigitsThatReadBackExactly) {
  for (double x : kAwkward) {
    const std::string s = pelzar::formatNumber(x);
    char expected[40];
    std::snprintf(expected, sizeof expected, "%.17g", x);  // the tests run in the C locale
    EXPECT_EQ(s, expected);
    EXPECT_TRUE(sameDouble(std::strtod(s.c_str(), nullptr), x)) << s;
  }
}

// Random doubles over the range the short conversion takes and past its ends, and the
// doubles next to powers of ten and to the numbers whose 18th digit is 5: the digits of
// "%.17g", each of them.
TEST(FormatNumber, WritesPrintfDigitsOverTheWholeRange) {
  std::mt19937_64 random(26);
  std::vector<double> values;
  for (int k = 0; k < 200000; ++k) {
    const double mantissa = std::uniform_real_distribution<double>(1.0, 10.0)(random);
    const int exponent = std::uniform_int_distribution<int>(-16, 19)(random);
    values.push_back((k % 2 ? -1 : 1) * mantissa * std::pow(10.0, exponent));
  }
  for (int exponent = -15; exponent <= 18; ++exponent) {
    const double ten = std::pow(10.0, exponent);
    for (double x : {ten, 9.9999999999999995 * ten / 10, 1.00000000000000005 * ten}) {
      double y = x;
      for (int step = 0; step < 8; ++step) y = std::nextafter(y, 0.0);
      for (int step = 0; step < 16; ++step, y = std::nextafter(y, HUGE_VAL)) values.push_back(y);
    }
  }
  for (std::uint64_t m = 1; m < 4000; m += 7) values.push_back(std::ldexp(static_cast<double>(m), -40));
  std::size_t differ = 0;
  for (double x : values) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "%.17g", x);
    if (pelzar::formatNumber(x) != expected && ++differ < 10)
      ADD_FAILURE() << expected << " written " << pelzar::formatNumber(x);
  }
  EXPECT_EQ(differ, 0u) << "of " << values.size();
}

TEST(FormatJson, ReadsBackAsTheSameDoubles) {
  pelzar::Outcome o;
  o.ok = true;
  for (double x : kAwkward) o.zeros.emplace_back(x, -x);
  o.zeros.emplace_back(std::numeric_limits<double>::infinity(), std::nan(""));
  o.zeros.emplace_back(-std::numeric_limits<double>::infinity(), 0.0);
  o.rank = 3;
  const std::string text = pelzar::formatJson(o);
  const nlohmann::json j = nlohmann::json::parse(text);
  ASSERT_EQ(j["zeros"].size(), o.zeros.size());
  for (std::size_t k = 0; k + 2 < o.zeros.size(); ++k) {
    EXPECT_TRUE(sameJsonValue(j["zeros"][k][0], o.zeros[k].real())) << j["zeros"][k];
    EXPECT_TRUE(sameJsonValue(j["zeros"][k][1], o.zeros[k].imag())) << j["zeros"][k];
  }
  const auto& last = j["zeros"];
  EXPECT_EQ(last[last.size() - 2], nlohmann::json::parse(R"(["Inf", "NaN"])"));
  EXPECT_EQ(last[last.size() - 1], nlohmann::json::parse(R"(["-Inf", 0])"));
  // The reader takes them back as the same values.
  const std::string entries = last[last.size() - 2].dump() + ", " + last[last.size() - 1].dump();
  const auto back = pelzar::readSystem(R"({"A": [[)" + entries + R"(]], "B": 1, "C": 1, "D": 1})");
  EXPECT_TRUE(std::isinf(back.a->realPart[0]) && back.a->realPart[0] > 0);
  EXPECT_TRUE(std::isnan(back.a->imagPart[0]));
  EXPECT_TRUE(std::isinf(back.a->realPart[1]) && back.a->realPart[1] < 0);
  EXPECT_EQ(j["rank"], 3);
  EXPECT_EQ(text.substr(text.size() - 13), "], \"rank\": 3}");
}

TEST(FormatText, OneZeroPerLineThenTheRank) {
  pelzar::Outcome o;
  o.ok = true;
  o.zeros = {{0.1, -0.0}, {1.0 / 3.0, DBL_MAX}};
  o.rank = 2;
  EXPECT_EQ(pelzar::formatText(o),
            "0.10000000000000001 -0\n"
            "0.33333333333333331 1.7976931348623157e+308\n"
            "normal rank: 2\n");
}

}  // namespace
