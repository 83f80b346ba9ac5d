#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace pelzar {

namespace {

// "00" .. "99".
constexpr char kPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The 8 digits of x < 10^8 at p, leading zeros included.
void writeEight(char* p, std::uint32_t x) {
  const std::uint32_t high = x / 10000, low = x % 10000;
  std::memcpy(p, kPairs + 2 * (high / 100), 2);
  std::memcpy(p + 2, kPairs + 2 * (high % 100), 2);
  std::memcpy(p + 4, kPairs + 2 * (low / 100), 2);
  std::memcpy(p + 6, kPairs + 2 * (low % 100), 2);
}

// The 17 digits of 10^16 <= x < 10^17 at p.
void writeSeventeen(char* p, std::uint64_t x) {
  const std::uint64_t high = x / 100000000;  // 9 digits
  *p = static_cast<char>('0' + high / 100000000);
  writeEight(p + 1, static_cast<std::uint32_t>(high % 100000000));
  writeEight(p + 9, static_cast<std::uint32_t>(x % 100000000));
}

// %.17g of a normal double x with 1e-12 < |x| < 1e17 (so that the 17 digits come out
// of one 128-bit product), written at p; returns the end, or null for other x. x is
// m 2^e (m < 2^53); its 17 digits D = x 10^(16-k), k = floor(log10 |x|), are
// m 5^(16-k) 2^(16-k+e) rounded to the nearest integer, ties to even, as printf rounds
// the exact value.
char* seventeenDigits(char* p, double x) {
  static constexpr std::uint64_t kPow5[] = {1ull,
                                            5ull,
                                            25ull,
                                            125ull,
                                            625ull,
                                            3125ull,
                                            15625ull,
                                            78125ull,
                                            390625ull,
                                            1953125ull,
                                            9765625ull,
                                            48828125ull,
                                            244140625ull,
                                            1220703125ull,
                                            6103515625ull,
                                            30517578125ull,
                                            152587890625ull,
                                            762939453125ull,
                                            3814697265625ull,
                                            19073486328125ull,
                                            95367431640625ull,
                                            476837158203125ull,
                                            2384185791015625ull,
                                            11920928955078125ull,
                                            59604644775390625ull,
                                            298023223876953125ull,
                                            1490116119384765625ull,
                                            7450580596923828125ull};
  constexpr std::uint64_t kLow = 10000000000000000ull;  // 10^16
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0 || biased == 0x7ff) return nullptr;
  const std::uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
  const int e = biased - 1075;
  // floor(log10(2^(e+52))): k itself or one less.
  int k = ((e + 52) * 78913) >> 18;
  std::uint64_t digits = 0;
  for (int attempt = 0;; ++attempt) {
    const int scale = 16 - k;
    if (scale < 0 || scale >= static_cast<int>(std::size(kPow5)) || attempt == 2) return nullptr;
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * kPow5[scale];
    const int shift = -(scale + e);  // product 2^-shift is x 10^scale
    if (shift <= 0 || shift >= 120) return nullptr;
    const unsigned __int128 whole = product >> shift;
    if (whole < kLow) return nullptr;  // (k is never too large)
    if (whole >= 10 * kLow) {          // k was one too small
      ++k;
      continue;
    }
    const unsigned __int128 rest = product - (whole << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    digits = static_cast<std::uint64_t>(whole);
    if (rest > half || (rest == half && (digits & 1))) ++digits;
    if (digits == 10 * kLow) {  // 99...9.5 rounded up to a power of ten
      digits = kLow;
      ++k;
    }
    break;
  }
  char d[17];
  writeSeventeen(d, digits);
  int used = 17;
  while (used > 1 && d[used - 1] == '0') --used;  // %g drops trailing zeros
  if (x < 0) *p++ = '-';
  if (k < -4) {  // d.ddde-XX (k >= 17 never comes here)
    *p++ = d[0];
    if (used > 1) {
      *p++ = '.';
      std::memcpy(p, d + 1, static_cast<std::size_t>(used - 1));
      p += used - 1;
    }
    *p++ = 'e';
    *p++ = '-';
    const int ex = -k;
    if (ex < 10) *p++ = '0';
    return std::to_chars(p, p + 3, ex).ptr;
  }
  if (k < 0) {  // 0.000ddd
    *p++ = '0';
    *p++ = '.';
    for (int z = -1; z > k; --z) *p++ = '0';
    std::memcpy(p, d, static_cast<std::size_t>(used));
    return p + used;
  }
  const int whole = k + 1;  // digits before the point
  for (int i = 0; i < whole; ++i) *p++ = i < used ? d[i] : '0';
  if (used > whole) {
    *p++ = '.';
    std::memcpy(p, d + whole, static_cast<std::size_t>(used - whole));
    p += used - whole;
  }
  return p;
}

}  // namespace

// 17 significant digits: enough for every double to read back unchanged, exactly what
// printf's "%.17g" writes (without the locale); the digits go straight onto the end of
// the caller's text (no string per number).
//
// Whole numbers below 2^53 in magnitude (zeros' imaginary parts of 0, ranks) have at
// most 16 digits, which %.17g writes as the integer they are ("-0" for -0.0); the
// magnitudes zeros mostly have take seventeenDigits; both several times faster than
// to_chars with a precision, which takes the rest.
char* writeNumber(char* buf, double x) {
  constexpr double kWhole = 9007199254740992.0;  // 2^53
  if (x > -kWhole && x < kWhole && x == static_cast<double>(static_cast<long long>(x))) {
    char* p = buf;
    if (x == 0 && std::signbit(x)) *p++ = '-';
    return std::to_chars(p, buf + kNumberRoom, static_cast<long long>(x)).ptr;
  }
  if (char* end = seventeenDigits(buf, x)) return end;
  return std::to_chars(buf, buf + kNumberRoom, x, std::chars_format::general, 17).ptr;
}

void appendNumber(std::string* s, double x) {
  char buf[kNumberRoom];
  s->append(buf, writeNumber(buf, x));
}

std::string formatNumber(double x) {
  std::string s;
  appendNumber(&s, x);
  return s;
}

}  // namespace pelzar
