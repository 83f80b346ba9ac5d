#include "plain_system.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstring>
#include <utility>

namespace pelzar {

namespace {

using u128 = unsigned __int128;

// 5^0 .. 5^27 (the largest below 2^63).
constexpr std::array<std::uint64_t, 28> kPow5 = [] {
  std::array<std::uint64_t, 28> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = 5 * p[k - 1];
  return p;
}();
// 10^0 .. 10^27 as doubles: exact up to 10^22, the nearest double beyond.
constexpr double kPow10[28] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                               1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
                               1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27};
constexpr std::uint64_t kExact = 1ull << 53;  // integers up to here are doubles exactly

// The sign of X 2^x - Y 2^y for 0 < X, Y < 2^127.
int compareScaled(u128 X, int x, u128 Y, int y) {
  const u128 all = ~static_cast<u128>(0);
  if (x >= y) {
    const int d = x - y;
    if (d >= 128 || X > (all >> d)) return 1;  // X 2^d >= 2^128 > Y
    X <<= d;
  } else {
    const int d = y - x;
    if (d >= 128 || Y > (all >> d)) return -1;
    Y <<= d;
  }
  return X > Y ? 1 : X < Y ? -1 : 0;
}

inline double fromBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::uint64_t bitsOf(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// The sign of w 10^q minus the midpoint between the positive normal double of the
// given bits and the next one up, (2M + 1) 2^(E-1) for the double M 2^E.
int aboveMidpoint(std::uint64_t w, int q, std::uint64_t bits) {
  const std::uint64_t M = (bits & ((1ull << 52) - 1)) | (1ull << 52);
  const int E = static_cast<int>(bits >> 52) - 1075;
  const u128 mid = 2 * static_cast<u128>(M) + 1;  // < 2^54
  // w 10^q = w 5^q 2^q: the power of five goes to whichever side keeps integers.
  if (q >= 0) return compareScaled(static_cast<u128>(w) * kPow5[q], q, mid, E - 1);
  return compareScaled(w, q, mid * kPow5[-q], E - 1);
}

// The correctly rounded double nearest to w 10^q, found from a guess within a few units
// in its last place by exact comparisons with the midpoints to its neighbours (false when
// w 10^q is one of them). The value lies in 1e-27 .. 2e46: the neighbours are normal.
bool settle(std::uint64_t w, int q, double guess, double* x) {
  std::uint64_t bits = bitsOf(guess);
  for (int step = 0; step < 4; ++step) {
    const int up = aboveMidpoint(w, q, bits);
    if (up == 0) return false;
    if (up > 0) {
      ++bits;
      continue;
    }
    const int down = aboveMidpoint(w, q, bits - 1);
    if (down == 0) return false;
    if (down < 0) {
      --bits;
      continue;
    }
    *x = fromBits(bits);
    return true;
  }
  return false;
}

int leadingZeros(u128 v) {
  const std::uint64_t high = static_cast<std::uint64_t>(v >> 64);
  return high ? __builtin_clzll(high) : 64 + __builtin_clzll(static_cast<std::uint64_t>(v));
}

// The positive normal double M 2^E for 2^52 <= M <= 2^53 (M = 2^53, after rounding up,
// carries into the exponent field as it should).
inline double compose(std::uint64_t M, int E) {
  return fromBits((static_cast<std::uint64_t>(E + 1074) << 52) + M);
}

// 2^(127 + L) / 5^k rounded down, L the bit length of 5^k, for k = 1 .. 27: 128 bits
// with the top one set (5^k is no power of two), whose product with a 64-bit w gives
// w / 5^k to within one unit of w's own scale.
struct Reciprocal {
  u128 value;
  int length;    // L
  int exponent;  // 1 - L - k: see scaledDown
};

constexpr Reciprocal reciprocalOfPow5(int k) {
  const std::uint64_t d = kPow5[k];
  int length = 0;
  while (length < 64 && (d >> length) != 0) ++length;
  // Long division of 2^(127 + length), bit by bit (the remainder stays below d < 2^63).
  u128 quotient = 0;
  std::uint64_t rest = 0;
  for (int bit = 127 + length; bit >= 0; --bit) {
    rest = 2 * rest + (bit == 127 + length ? 1 : 0);
    quotient <<= 1;
    if (rest >= d) {
      rest -= d;
      quotient |= 1;
    }
  }
  return {quotient, length, 1 - length - k};
}

template <std::size_t... K>
constexpr auto reciprocals(std::index_sequence<K...>) {
  return std::array<Reciprocal, sizeof...(K)>{reciprocalOfPow5(static_cast<int>(K))...};
}
// (Entry 0 is unused.)
constexpr auto kReciprocal = reciprocals(std::make_index_sequence<28>());
static_assert(kReciprocal[1].length == 3 && kReciprocal[27].length == 63);
static_assert((kReciprocal[1].value >> 127) == 1 && (kReciprocal[27].value >> 127) == 1);

// w 10^q for q in 1 .. 27 (or larger w): the exact product w 5^q rounded to 53 bits,
// ties to even.
double scaledUp(std::uint64_t w, int q) {
  const u128 X = static_cast<u128>(w) * kPow5[q];  // < 2^127
  const int top = 127 - leadingZeros(X);
  if (top <= 52) return compose(static_cast<std::uint64_t>(X) << (52 - top), q - (52 - top));
  const int shift = top - 52;
  std::uint64_t M = static_cast<std::uint64_t>(X >> shift);
  const u128 rest = X & ((static_cast<u128>(1) << shift) - 1);
  const u128 half = static_cast<u128>(1) << (shift - 1);
  if (rest > half || (rest == half && (M & 1))) ++M;
  return compose(M, q + shift);
}

// w 10^-k for k in 1 .. 27: w (normalized) times the reciprocal of 5^k, a 192-bit
// product P that is less than 2^64 below the exact one. It decides the rounding unless
// the bits below the 53 kept come within 2^65 of the midpoint or of the next multiple
// (false: then settle decides).
inline bool scaledDown(std::uint64_t w, int k, double* x) {
  const Reciprocal& r = kReciprocal[k];
  const int lz = __builtin_clzll(w);
  const std::uint64_t wn = w << lz;
  const u128 low = static_cast<u128>(wn) * static_cast<std::uint64_t>(r.value);
  const u128 high = static_cast<u128>(wn) * static_cast<std::uint64_t>(r.value >> 64) + (low >> 64);
  // P = h 2^128 + l 2^64 + (low mod 2^64) lies just below or in [2^190, 2^192): h's top
  // bit is 62 or 63 (below, P is within 2^64 of 2^190, which settle decides).
  const std::uint64_t h = static_cast<std::uint64_t>(high >> 64);
  const std::uint64_t l = static_cast<std::uint64_t>(high);
  if ((h >> 62) == 0) return false;
  const int shift = 10 + static_cast<int>(h >> 63);  // h >> shift: the 53 bits
  const std::uint64_t restHigh = h & ((1ull << shift) - 1);  // with l: the bits below them
  const std::uint64_t halfHigh = 1ull << (shift - 1);
  // The exact bits below them, in units of 2^64, lie in [rest, rest + 2) for rest the
  // 128-bit (restHigh, l); with l <= 2^64 - 3 adding 2 carries nothing into restHigh, so
  // they are below half when restHigh is, above when restHigh is above it, and above
  // when restHigh is half and l is not 0 (otherwise undecided).
  if (l > ~0ull - 2 || (restHigh == halfHigh && l == 0)) return false;
  const std::uint64_t M = (h >> shift) + (restHigh >= halfHigh ? 1 : 0);
  // w 10^-k = (P >> (shift + 128)) 2^E, P = w 2^(lz + 127 + L) / 5^k, E = shift + 1 -
  // lz - L - k
  *x = compose(M, shift + r.exponent - lz);
  return true;
}

}  // namespace

bool decimalToDouble(std::uint64_t w, int q, double* x) {
  if (q < -27 || q > 27 || w == 0) return false;
  // One rounding of exact operands is the correctly rounded result (w and 10^|q| are
  // doubles exactly): numbers of up to 15 digits, and of 16 below 9.007.
  if (w <= kExact && q >= -22 && q <= 22) {
    *x = q < 0 ? static_cast<double>(w) / kPow10[-q] : static_cast<double>(w) * kPow10[q];
    return true;
  }
  if (q >= 0) {
    *x = scaledUp(w, q);
    return true;
  }
  if (scaledDown(w, -q, x)) return true;
  return settle(w, q, static_cast<double>(w) / kPow10[-q], x);
}

namespace {

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// Eight bytes of text as one word, the first byte lowest (as the little-endian machines
// this reads them on hold them; elsewhere the number reader takes bytes one at a time).
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The value of the eight digits in v.
std::uint64_t eightDigitsValue(std::uint64_t v) {
  v -= 0x3030303030303030ull;
  v = v * 10 + (v >> 8);  // pairs of digits in every other byte
  constexpr std::uint64_t mask = 0x000000FF000000FFull;
  return static_cast<std::uint32_t>(
      (((v & mask) * 0x000F424000000064ull) + (((v >> 16) & mask) * 0x0000271000000001ull)) >> 32);
}

// The top bit of every byte of v that is no digit, and perhaps of bytes after it (a
// byte below '0' borrows and one above '9' carries into its top bit; the bytes before
// the first such byte are digits and pass nothing on).
std::uint64_t nonDigits(std::uint64_t v) {
  return ((v + 0x4646464646464646ull) | (v - 0x3030303030303030ull)) & 0x8080808080808080ull;
}

// How many of the bytes of v, from the first, are digits (nonDigits' lowest flag is the
// first byte that is not).
int digitCount(std::uint64_t v) {
  const std::uint64_t m = nonDigits(v);
  return m ? __builtin_ctzll(m) >> 3 : 8;
}

// How many of the bytes of v, from the first, are '0'.
int zeroCount(std::uint64_t v) {
  const std::uint64_t m = v ^ 0x3030303030303030ull;
  return m ? __builtin_ctzll(m) >> 3 : 8;
}

// The value of the first n (1 to 8) bytes of v, digits: the others are made leading
// zeros.
std::uint64_t leadingDigits(std::uint64_t v, int n) {
  if (n < 8) v = (v << (64 - 8 * n)) | (0x3030303030303030ull >> (8 * n));
  return eightDigitsValue(v);
}

// The value of the 16 bytes at p when they are all digits.
inline bool sixteenDigits(const char* p, std::uint64_t* value) {
#if defined(__SSE2__) && defined(__x86_64__)
  const __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                 _mm_set1_epi8('0'));
  // Digits are 0 .. 9 as signed bytes (every other byte lands below 0 or above 9).
  const __m128i other = _mm_or_si128(_mm_cmplt_epi8(d, _mm_setzero_si128()),
                                     _mm_cmpgt_epi8(d, _mm_set1_epi8(9)));
  if (_mm_movemask_epi8(other) != 0) return false;
  // Pairs of digits in 16-bit lanes (the first byte the tens), then 4 and 8 digits in
  // 32-bit lanes.
  const __m128i pairs = _mm_add_epi16(
      _mm_mullo_epi16(_mm_and_si128(d, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
      _mm_srli_epi16(d, 8));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // x 100, x 1
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // x 10^4, x 1
  const std::uint64_t both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  *value = (both & 0xFFFFFFFFull) * 100000000 + (both >> 32);
  return true;
#else
  const std::uint64_t v1 = load8(p), v2 = load8(p + 8);
  if ((nonDigits(v1) | nonDigits(v2)) != 0) return false;
  *value = eightDigitsValue(v1) * 100000000 + eightDigitsValue(v2);
  return true;
#endif
}

constexpr std::uint64_t kPow10Int[9] = {1,      10,      100,      1000,     10000,
                                        100000, 1000000, 10000000, 100000000};

// The signed decimal w 10^q as readPlainNumber converts it (not an integer): the usual
// cases here, the others in decimalToDouble.
inline bool decimalValue(std::uint64_t w, int q, bool negative, double* x) {
  double v = 0.0;
  if (w != 0) {
    if (w <= kExact && q >= -22 && q <= 22)
      v = q < 0 ? static_cast<double>(w) / kPow10[-q] : static_cast<double>(w) * kPow10[q];
    else if (!(q < 0 && q >= -27 && scaledDown(w, -q, &v)) && !decimalToDouble(w, q, &v))
      return false;
  }
  *x = negative ? -v : v;
  return true;
}

// readPlainNumber for the usual numbers, some 20 bytes read eight at a time: an integer
// part of at most 7 digits, a fraction of at most 7 leading zeros and no exponent, with
// 48 bytes of text from *at on. False for every other text, which the byte-wise reader
// takes (declining it or not).
inline bool readUsualNumber(const char** at, const char* end, double* x) {
  const char* p = *at;
  if (!kLittleEndian || end - p < 48) return false;
  // Every read below lies within the 41 bytes from *at: the sign, 8 of the integer part
  // (at most 7 digits and the point), 8 for the zeros after the point (at most 7), three
  // times 8 for the significant digits (at most 19, so the third is not whole) and the
  // byte after them.
  const bool negative = *p == '-';
  p += negative;
  std::uint64_t w;
  int significant;  // digits in w from the first nonzero one on
  if (isDigit(p[0]) && p[1] == '.') {  // the most common: one digit before the point
    w = static_cast<unsigned>(p[0] - '0');
    significant = w != 0;
    p += 2;
  } else {
    const std::uint64_t v = load8(p);
    const int n = digitCount(v);
    if (n == 0 || n == 8 || (*p == '0' && n > 1)) return false;
    w = leadingDigits(v, n);
    significant = w != 0 ? n : 0;  // w is 0 only for the integer part "0"
    p += n;
    if (*p != '.') {
      if (*p == 'e' || *p == 'E') return false;
      const std::int64_t i = static_cast<std::int64_t>(w);
      *x = static_cast<double>(negative ? -i : i);
      *at = p;
      return true;
    }
    ++p;
  }
  const char* first = p;  // the fraction's first digit
  if (w == 0 && *p == '0') {
    const int zeros = zeroCount(load8(p));
    if (zeros == 8) return false;
    p += zeros;
  }
  std::uint64_t sixteen;
  if (significant <= 3 && sixteenDigits(p, &sixteen)) {
    // Sixteen digits at once (most shortest forms of doubles have 16 or 17), and then
    // at most 19 - 16 - significant more.
    w = w * 10000000000000000ull + sixteen;
    significant += 16;
    p += 16;
    while (isDigit(*p)) {
      if (++significant > 19) return false;
      w = 10 * w + static_cast<unsigned>(*p++ - '0');
    }
  } else {
    for (std::uint64_t v = load8(p);; v = load8(p)) {
      const int n = digitCount(v);
      if (n == 8) {
        if (significant > 11) return false;
        w = 100000000 * w + eightDigitsValue(v);
        significant += 8;
        p += 8;
        continue;
      }
      if (n == 0) break;
      if (significant + n > 19) return false;
      w = w * kPow10Int[n] + leadingDigits(v, n);
      p += n;
      break;
    }
    if (p == first) return false;  // 1.
  }
  if (*p == 'e' || *p == 'E') return false;
  // w 10^-k: decimalValue's cases, without the exponent's sign.
  const int k = static_cast<int>(p - first);
  double v;
  if (w <= kExact && k <= 22)
    v = static_cast<double>(static_cast<std::int64_t>(w)) / kPow10[k];
  else if (w == 0)
    v = 0.0;
  else if (!(k <= 27 && scaledDown(w, k, &v)) && !decimalToDouble(w, -k, &v))
    return false;
  *x = negative ? -v : v;
  *at = p;
  return true;
}

// readPlainNumber one byte at a time.
__attribute__((noinline)) bool readNumberBytewise(const char** at, const char* end, double* x) {
  const char* p = *at;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  if (p == end || !isDigit(*p)) return false;
  std::uint64_t w = 0;
  int significant = 0;  // digits in w from the first nonzero one on
  if (*p == '0') {
    ++p;
    if (p < end && isDigit(*p)) return false;  // 01
  } else {
    while (p < end && isDigit(*p)) {
      if (++significant > 19) return false;
      w = 10 * w + static_cast<unsigned>(*p++ - '0');
    }
  }
  if (p == end || (*p != '.' && *p != 'e' && *p != 'E')) {
    // An integer, which the general reader keeps as a 64-bit integer.
    if (significant > 18) return false;
    const std::int64_t v = static_cast<std::int64_t>(w);
    *x = static_cast<double>(negative ? -v : v);
    *at = p;
    return true;
  }
  int q = 0;
  if (*p == '.') {
    const char* first = ++p;
    if (w == 0)
      while (p < end && *p == '0') ++p;  // no significant digits yet
    while (p < end && isDigit(*p)) {
      if (++significant > 19) return false;
      w = 10 * w + static_cast<unsigned>(*p++ - '0');
    }
    if (p == first) return false;  // 1.
    q = -static_cast<int>(p - first);
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool down = false;
    if (p < end && (*p == '+' || *p == '-')) down = *p++ == '-';
    const char* first = p;
    int e = 0;
    while (p < end && isDigit(*p) && p - first < 6) e = 10 * e + (*p++ - '0');
    if (p == first || p - first > 5) return false;  // 1e, or more digits than we read
    q += down ? -e : e;
  }
  if (!decimalValue(w, q, negative, x)) return false;
  *at = p;
  return true;
}

}  // namespace

bool readPlainNumber(const char** at, const char* end, double* x) {
  return readUsualNumber(at, end, x) || readNumberBytewise(at, end, x);
}

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Cursor {
  const char* p;
  const char* end;

  void skip() {
    while (p < end && static_cast<unsigned char>(*p) <= ' ' && space(*p)) ++p;
  }
  // The next byte after spaces is c: step over it.
  bool take(char c) {
    skip();
    if (p == end || *p != c) return false;
    ++p;
    return true;
  }
  bool peek(char c) {
    skip();
    return p < end && *p == c;
  }
};

// A row of numbers after its '[': appends them to values, *count of them.
bool readRow(Cursor* c, std::vector<double>* values, std::size_t* count) {
  const char* p = c->p;
  const char* const end = c->end;
  std::size_t n = 0;
  for (;;) {
    while (p < end && static_cast<unsigned char>(*p) <= ' ' && space(*p)) ++p;
    double x;
    if (!readUsualNumber(&p, end, &x) && !readNumberBytewise(&p, end, &x)) return false;
    values->push_back(x);
    ++n;
    // Mostly ", " follows (the loop's start takes any further spaces), or the row's end.
    if (p < end && *p == ',') {
      p += p + 1 < end && p[1] == ' ' ? 2 : 1;
      continue;
    }
    while (p < end && space(*p)) ++p;
    if (p < end && *p == ']') {
      ++p;
      break;
    }
    if (p == end || *p != ',') return false;
    ++p;
  }
  c->p = p;
  *count = n;
  return true;
}

// A value after its key's ':'.
bool readValue(Cursor* c, PlainSystem* s, int key) {
  PlainValue& v = s->value[key];
  c->skip();
  if (c->end - c->p >= 4 && std::memcmp(c->p, "null", 4) == 0) {
    c->p += 4;
    return true;
  }
  v.given = true;
  v.offset = s->values.size();
  if (c->p < c->end && *c->p != '[') {
    double x;
    if (!readPlainNumber(&c->p, c->end, &x)) return false;
    s->values.push_back(x);
    v.rows = v.cols = 1;
    return true;
  }
  if (key == 5 || !c->take('[')) return false;  // tol is a number
  if (c->take(']')) return true;                 // [] is 0x0
  for (;;) {
    if (!c->take('[')) return false;
    std::size_t count = 0;
    if (!readRow(c, &s->values, &count)) return false;
    if (v.rows == 0) v.cols = count;
    if (count != v.cols) return false;
    ++v.rows;
    if (c->take(']')) return true;
    if (!c->take(',')) return false;
  }
}

}  // namespace

bool readPlainSystem(std::string_view text, PlainSystem* s) {
  for (PlainValue& v : s->value) v = PlainValue();
  s->values.clear();
  // Room for the numbers of a large text at once (a written double and its separator
  // take some 8 bytes at the least; the list grows as usual past that): a 400-state
  // system's 160 000 numbers would otherwise be copied through ever larger buffers,
  // each a fresh block of pages, about twice the final list in all.
  s->values.reserve(text.size() / 8);
  Cursor c{text.data(), text.data() + text.size()};
  bool seen[6] = {};
  if (!c.take('{')) return false;
  for (;;) {
    if (!c.take('"')) return false;
    int key;
    if (c.end - c.p >= 2 && c.p[1] == '"' && c.p[0] >= 'A' && c.p[0] <= 'E') {
      key = c.p[0] - 'A';
      c.p += 2;
    } else if (c.end - c.p >= 4 && std::memcmp(c.p, "tol\"", 4) == 0) {
      key = 5;
      c.p += 4;
    } else {
      return false;
    }
    if (seen[key]) return false;
    seen[key] = true;
    if (!c.take(':') || !readValue(&c, s, key)) return false;
    if (c.take('}')) break;
    if (!c.take(',')) return false;
  }
  c.skip();
  return c.p == c.end && s->value[0].given && s->value[1].given && s->value[2].given;
}

}  // namespace pelzar
