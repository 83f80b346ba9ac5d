#include "system_reader.h"

#include "plain_system.h"
#include "shapes.h"

#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace pelzar {

using cplx = std::complex<double>;

namespace {

// --- numbers written as text -------------------------------------------------

bool matchWord(std::string_view s, std::size_t* pos, std::string_view word) {
  if (s.size() - *pos < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(s[*pos + k])) != word[k]) return false;
  *pos += word.size();
  return true;
}

// An unsigned magnitude at *pos: a decimal literal, "inf" or "nan" (any case).
// Leaves *pos alone and returns false when none is there.
bool parseMagnitude(std::string_view s, std::size_t* pos, double* value) {
  if (matchWord(s, pos, "inf")) {
    *value = std::numeric_limits<double>::infinity();
    return true;
  }
  if (matchWord(s, pos, "nan")) {
    *value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  auto digit = [&](std::size_t k) {
    return k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]));
  };
  std::size_t k = *pos;
  std::size_t digits = 0;
  while (digit(k)) ++k, ++digits;
  if (k < s.size() && s[k] == '.') {
    ++k;
    while (digit(k)) ++k, ++digits;
  }
  if (digits == 0) return false;
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
    std::size_t e = k + 1;
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
    if (!digit(e)) return false;
    while (digit(e)) ++e;
    k = e;
  }
  // strtod on the validated literal only: no hex forms, no locale-dependent text
  // (the tool never changes the C locale); out-of-range values become +-Inf or 0.
  *value = std::strtod(std::string(s.substr(*pos, k - *pos)).c_str(), nullptr);
  *pos = k;
  return true;
}

void skipSpaces(std::string_view s, std::size_t* pos) {
  while (*pos < s.size() && std::isspace(static_cast<unsigned char>(s[*pos]))) ++*pos;
}

// One signed term at *pos: [sign] magnitude [i], or [sign] i. sign is required when
// needSign is set (the second term of "1-2i").
bool parseTerm(std::string_view s, std::size_t* pos, bool needSign, double* value,
               bool* imaginary) {
  double sign = 1.0;
  if (*pos < s.size() && (s[*pos] == '+' || s[*pos] == '-')) {
    sign = s[*pos] == '-' ? -1.0 : 1.0;
    ++*pos;
    if (needSign) skipSpaces(s, pos);
  } else if (needSign) {
    return false;
  }
  double magnitude = 1.0;
  bool hasMagnitude = parseMagnitude(s, pos, &magnitude);
  *imaginary = *pos < s.size() && (s[*pos] == 'i' || s[*pos] == 'j');
  if (*imaginary) ++*pos;
  if (!hasMagnitude && !*imaginary) return false;
  *value = sign * magnitude;
  return true;
}

}  // namespace

bool parseNumberText(std::string_view text, cplx* value, bool* imaginary) {
  std::size_t pos = 0;
  skipSpaces(text, &pos);
  double first = 0.0, second = 0.0;
  bool firstImag = false, secondImag = false;
  if (!parseTerm(text, &pos, false, &first, &firstImag)) return false;
  skipSpaces(text, &pos);
  if (pos == text.size()) {
    *value = firstImag ? cplx(0.0, first) : cplx(first, 0.0);
    *imaginary = firstImag;
    return true;
  }
  // A real part followed by a signed imaginary part.
  if (firstImag || !parseTerm(text, &pos, true, &second, &secondImag) || !secondImag) return false;
  skipSpaces(text, &pos);
  if (pos != text.size()) return false;
  *value = cplx(first, second);
  *imaginary = true;
  return true;
}

namespace {

// --- JSON values into matrices ------------------------------------------------
//
// simdjson parses the text (a 400-state system is some 3.5 MB of numbers, and the
// parse must stay small beside the module's work); when it refuses the text,
// nlohmann's parser, which reports where, says what is wrong.

using simdjson::dom::element;
using simdjson::dom::element_type;

// A short rendering of a JSON value for messages.
std::string shown(const element& v) {
  std::string s = simdjson::minify(v);
  if (s.size() > 40) s = s.substr(0, 37) + "...";
  return s;
}

bool numberValue(const element& v, double* x) {
  switch (v.type()) {
    case element_type::DOUBLE:
      *x = v.get_double().value_unsafe();
      return true;
    case element_type::INT64:
      *x = static_cast<double>(v.get_int64().value_unsafe());
      return true;
    case element_type::UINT64:
      *x = static_cast<double>(v.get_uint64().value_unsafe());
      return true;
    default:
      return false;
  }
}

// A real number: a JSON number or a string holding one without imaginary part.
bool realValue(const element& v, double* x) {
  if (numberValue(v, x)) return true;
  if (v.is_string()) {
    cplx z;
    bool imag = false;
    if (parseNumberText(v.get_string().value_unsafe(), &z, &imag) && !imag) {
      *x = z.real();
      return true;
    }
  }
  return false;
}

// An entry: a number, a string number, or a pair [re, im] (which counts as complex).
bool entryValue(const element& v, cplx* z, bool* complex) {
  double re = 0.0, im = 0.0;
  if (numberValue(v, &re)) {
    *z = re;
    *complex = false;
    return true;
  }
  if (v.is_string()) return parseNumberText(v.get_string().value_unsafe(), z, complex);
  if (v.is_array()) {
    simdjson::dom::array pair = v.get_array().value_unsafe();
    if (pair.size() != 2 || !realValue(pair.at(0).value_unsafe(), &re) ||
        !realValue(pair.at(1).value_unsafe(), &im))
      return false;
    *z = cplx(re, im);
    *complex = true;
    return true;
  }
  return false;
}

// The name messages give a matrix, built only when there is something to say.
std::string where(const char* name) { return std::string("matrix \"") + name + "\""; }

// A dimension of {"rows": r, "cols": c}: a whole number in the module's 32-bit range.
haSize dimension(const simdjson::dom::object& shape, const char* key, const char* name) {
  element v;
  if (shape.at_key(key).get(v)) throw InputError(where(name) + ": missing \"" + key + "\"");
  const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
  std::int64_t k = -1;
  if (v.type() == element_type::INT64) k = v.get_int64().value_unsafe();
  if (v.type() == element_type::UINT64) k = limit + 1;
  if (k >= 0 && k <= limit) return static_cast<haSize>(k);
  throw InputError(where(name) + ": \"" + key + "\" must be a whole number from 0 to " +
                   std::to_string(limit) + ", not " + shown(v));
}

// A zero-filled rows x cols host array, real or complex.
host::ArrayPtr newMatrix(haSize rows, haSize cols, bool complex, const char* name) {
  try {
    return complex ? host::complexMatrix(rows, cols, {}, {}) : host::realMatrix(rows, cols);
  } catch (...) {
    // The host reports an allocation it cannot make through its error call.
    throw InputError(where(name) + ": cannot allocate a " + std::to_string(rows) + "x" +
                     std::to_string(cols) + " matrix");
  }
}

std::string entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

host::ArrayPtr readMatrix(const element& m, const char* name) {
  if (m.is_object()) {
    simdjson::dom::object shape = m.get_object().value_unsafe();
    bool rowsSeen = false, colsSeen = false;
    for (auto field : shape) {
      bool* seen = field.key == "rows" ? &rowsSeen : field.key == "cols" ? &colsSeen : nullptr;
      if (!seen)
        throw InputError(where(name) + ": unknown key \"" + std::string(field.key) +
                         "\" (a zero matrix is {\"rows\": r, \"cols\": c})");
      if (*seen)
        throw InputError(where(name) + ": key \"" + std::string(field.key) + "\" given twice");
      *seen = true;
    }
    return newMatrix(dimension(shape, "rows", name), dimension(shape, "cols", name), false, name);
  }
  if (!m.is_array()) {
    // A single entry is a 1x1 matrix.
    cplx z;
    bool complex = false;
    if (!entryValue(m, &z, &complex))
      throw InputError(where(name) + ": " + shown(m) + " is not a number");
    host::ArrayPtr a = newMatrix(1, 1, complex, name);
    a->realPart[0] = z.real();
    if (complex) a->imagPart[0] = z.imag();
    return a;
  }

  simdjson::dom::array rowList = m.get_array().value_unsafe();
  const haSize rows = rowList.size();
  if (rows == 0) return newMatrix(0, 0, false, name);
  haSize cols = 0;
  haSize i = 0;
  for (element row : rowList) {
    if (!row.is_array())
      throw InputError(where(name) + ": row " + std::to_string(i + 1) +
                       " is not a list of entries (got " + shown(row) +
                       "; a 1x2 row is written [[a, b]])");
    const haSize size = row.get_array().value_unsafe().size();
    if (i == 0) cols = size;
    if (size != cols)
      throw InputError(where(name) + ": row " + std::to_string(i + 1) + " has " + entries(size) +
                       ", row 1 has " + entries(cols));
    ++i;
  }

  // The entries go straight into the host array, column-major. The array starts real;
  // the first complex entry widens it, keeping the real parts read so far.
  host::ArrayPtr a = newMatrix(rows, cols, false, name);
  double* re = a->realPart;
  double* im = nullptr;
  i = 0;
  for (element row : rowList) {
    haSize j = 0;
    const simdjson::dom::array rowEntries = row.get_array().value_unsafe();
    for (element entry : rowEntries) {
      // Plain numbers first: most entries are, and their imaginary parts stay 0. (The
      // parser gives integers as doubles the way numberValue converts them.)
      double x;
      if (entry.get_double().get(x) == simdjson::SUCCESS) {
        re[i + j++ * rows] = x;
        continue;
      }
      cplx z;
      bool entryComplex = false;
      if (!entryValue(entry, &z, &entryComplex))
        throw InputError(where(name) + ", row " + std::to_string(i + 1) + ", entry " +
                         std::to_string(j + 1) + ": " + shown(entry) + " is not a number");
      if (entryComplex && !im) {
        host::ArrayPtr wide = newMatrix(rows, cols, true, name);
        std::copy(re, re + rows * cols, wide->realPart);
        a = std::move(wide);
        re = a->realPart;
        im = a->imagPart;
      }
      re[i + j * rows] = z.real();
      if (im) im[i + j * rows] = z.imag();
      ++j;
    }
    ++i;
  }
  return a;
}

// Line and column (1-based) of a byte offset in text.
void position(std::string_view text, std::size_t offset, long* line, long* column) {
  *line = 1;
  *column = 1;
  for (std::size_t k = 0; k < offset && k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++*line;
      *column = 1;
    } else {
      ++*column;
    }
  }
}

// The start of the word of JSON text around offset: a run of bytes that are no space,
// no structural character and no quote. At a space or structure (or the end), the word
// just before it.
std::size_t wordStart(std::string_view text, std::size_t offset) {
  auto inWord = [&](std::size_t k) {
    if (k >= text.size()) return false;
    const char c = text[k];
    return !std::isspace(static_cast<unsigned char>(c)) && std::strchr("{}[]:,\"", c) == nullptr;
  };
  if (!inWord(offset) && offset > 0 && inWord(offset - 1)) --offset;
  if (!inWord(offset)) return offset;
  while (offset > 0 && inWord(offset - 1)) --offset;
  return offset;
}

// Why text is not JSON that the tool can read, with the place when there is one.
InputError syntaxError(std::string_view text, simdjson::error_code code) {
  try {
    nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end());
    (void)parsed;
  } catch (const nlohmann::json::parse_error& e) {
    // The library's text reads "[json.exception.parse_error.101] parse error at
    // line L, column C: <what>"; keep <what> and give the position ourselves.
    std::string what = e.what();
    std::size_t at = what.find("parse error");
    std::size_t colon = at == std::string::npos ? std::string::npos : what.find(": ", at);
    if (colon != std::string::npos) what = what.substr(colon + 2);
    long line = 0, column = 0;
    // e.byte counts the bytes read, the offending one included.
    std::size_t offending = e.byte > 0 ? e.byte - 1 : 0;
    // A word that is no literal or number ("not json", "12x", "tru ") is pointed at
    // where it begins, not at the byte where the parser gave up on it.
    if (what.find("invalid literal") != std::string::npos ||
        what.find("invalid number") != std::string::npos)
      offending = wordStart(text, offending);
    position(text, offending, &line, &column);
    return InputError("malformed JSON: " + what, line, column);
  } catch (const nlohmann::json::exception&) {
    // Well-formed, but holding what neither parser keeps (a number out of range).
  }
  // Valid JSON all the same: what simdjson cannot hold.
  switch (code) {
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE:
      return InputError("a number beyond the range of doubles (an infinity is written \"Inf\")");
    case simdjson::DEPTH_ERROR:
      return InputError("JSON nested too deeply");
    default:
      return InputError(std::string("unreadable JSON: ") + simdjson::error_message(code));
  }
}

// A matrix that readPlainSystem read: its rows of entries, column-major.
host::ArrayPtr plainMatrix(const PlainSystem& plain, int k, const char* name) {
  const PlainValue& v = plain.value[k];
  const haSize rows = static_cast<haSize>(v.rows), cols = static_cast<haSize>(v.cols);
  host::ArrayPtr a = newMatrix(rows, cols, false, name);
  const double* from = plain.values.data() + v.offset;
  double* to = a->realPart;
  for (haSize j = 0; j < cols; ++j)
    for (haSize i = 0; i < rows; ++i) *to++ = from[i * cols + j];
  return a;
}

// What both readers do last: E when absent, tol, the shapes left out.
SystemArrays finish(SystemArrays s, bool tolGiven, double tol, const double* tolOverride) {
  if (!s.e) s.e = newMatrix(0, 0, false, "E");  // absent, null or []: a standard system
  s.tol = newMatrix(1, 1, false, "tol");
  s.tol->realPart[0] = tolOverride ? *tolOverride : tolGiven ? tol : 0.0;
  fillImpliedShapes(&s);
  return s;
}

}  // namespace

static_assert(kReadPadding >= simdjson::SIMDJSON_PADDING);

SystemArrays readSystem(std::string_view text, const double* tolOverride,
                        std::size_t readableAfter) {
  // The common form first; all else (errors too) is simdjson's below.
  thread_local PlainSystem plain;
  if (readPlainSystem(text, &plain)) {
    static const char* const names[] = {"A", "B", "C", "D", "E"};
    SystemArrays s;
    host::ArrayPtr* const matrices[] = {&s.a, &s.b, &s.c, &s.d, &s.e};
    for (int k = 0; k < 5; ++k)
      if (plain.value[k].given) *matrices[k] = plainMatrix(plain, k, names[k]);
    const bool tolGiven = plain.value[5].given;
    return finish(std::move(s), tolGiven, tolGiven ? plain.values[plain.value[5].offset] : 0.0,
                  tolOverride);
  }
  // One parser per thread keeps its buffers from system to system (a batch worker
  // reads thousands); the elements below live in it until the next parse.
  thread_local simdjson::dom::parser parser;
  // The parser reads up to SIMDJSON_PADDING bytes past the text. Unless the caller's
  // buffer has them, the text is copied into a buffer of the thread's that keeps its
  // size from system to system.
  const char* start = text.data();
  if (readableAfter < simdjson::SIMDJSON_PADDING) {
    thread_local std::string padded;
    padded.assign(text.data(), text.size());
    padded.append(simdjson::SIMDJSON_PADDING, '\0');
    start = padded.data();
  }
  element doc;
  if (auto code = parser.parse(start, text.size(), false).get(doc)) throw syntaxError(text, code);
  if (!doc.is_object())
    throw InputError(
        "expected a JSON object {\"A\": ..., \"B\": ..., \"C\": ..., \"D\": ...}, got " +
        shown(doc));
  static const char* const keys[] = {"A", "B", "C", "D", "E", "tol"};
  element value[6];
  bool seen[6] = {};   // the key is there, null or not: a second one is refused
  bool given[6] = {};  // the key is there and not null
  const simdjson::dom::object fields = doc.get_object().value_unsafe();
  for (auto field : fields) {
    int k = 0;
    while (k < 6 && field.key != keys[k]) ++k;
    if (k == 6)
      throw InputError("unknown key \"" + std::string(field.key) +
                       "\" (expected A, B, C, D, E, tol)");
    if (seen[k]) throw InputError(std::string("key \"") + keys[k] + "\" given twice");
    seen[k] = true;
    value[k] = field.value;
    given[k] = !field.value.is_null();
  }

  SystemArrays s;
  host::ArrayPtr* const matrices[] = {&s.a, &s.b, &s.c, &s.d};
  for (int k = 0; k < 4; ++k) {
    if (!given[k] && k == 3) continue;  // D absent or null: filled in below
    if (!given[k]) throw InputError(std::string("missing matrix \"") + keys[k] + "\"");
    *matrices[k] = readMatrix(value[k], keys[k]);
  }
  if (given[4]) s.e = readMatrix(value[4], "E");

  double tol = 0.0;
  if (given[5] && !realValue(value[5], &tol))
    throw InputError("\"tol\": " + shown(value[5]) + " is not a real number");
  return finish(std::move(s), given[5], tol, tolOverride);
}

}  // namespace pelzar
