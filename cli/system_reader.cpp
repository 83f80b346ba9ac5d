#include "system_reader.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pelzar {

using nlohmann::json;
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
  auto digit = [&](std::size_t k) { return k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])); };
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
bool parseTerm(std::string_view s, std::size_t* pos, bool needSign, double* value, bool* imaginary) {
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
  *imaginary = *pos < s.size() && s[*pos] == 'i';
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

// A short rendering of a JSON value for messages.
std::string shown(const json& v) {
  std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
  if (s.size() > 40) s = s.substr(0, 37) + "...";
  return s;
}

// A real number: a JSON number or a string holding one without imaginary part.
bool realValue(const json& v, double* x) {
  if (v.is_number()) {
    *x = v.get<double>();
    return true;
  }
  if (v.is_string()) {
    cplx z;
    bool imag = false;
    if (parseNumberText(v.get_ref<const std::string&>(), &z, &imag) && !imag) {
      *x = z.real();
      return true;
    }
  }
  return false;
}

// An entry: a number, a string number, or a pair [re, im] (which counts as complex).
bool entryValue(const json& v, cplx* z, bool* complex) {
  if (v.is_number()) {
    *z = v.get<double>();
    *complex = false;
    return true;
  }
  if (v.is_string()) return parseNumberText(v.get_ref<const std::string&>(), z, complex);
  if (v.is_array() && v.size() == 2) {
    double re = 0.0, im = 0.0;
    if (!realValue(v[0], &re) || !realValue(v[1], &im)) return false;
    *z = cplx(re, im);
    *complex = true;
    return true;
  }
  return false;
}

// A dimension of {"rows": r, "cols": c}: a whole number in the module's 32-bit range.
haSize dimension(const json& spec, const char* key, const std::string& where) {
  auto it = spec.find(key);
  if (it == spec.end()) throw InputError(where + ": missing \"" + key + "\"");
  const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() <= limit)
    return static_cast<haSize>(it->get<std::int64_t>());
  throw InputError(where + ": \"" + key + "\" must be a whole number from 0 to " + std::to_string(limit) +
                   ", not " + shown(*it));
}

host::ArrayPtr makeArray(haSize rows, haSize cols, bool complex, const std::vector<double>& re,
                         const std::vector<double>& im, const std::string& where) {
  try {
    return complex ? host::complexMatrix(rows, cols, re, im) : host::realMatrix(rows, cols, re);
  } catch (...) {
    // The host reports an allocation it cannot make through its error call.
    throw InputError(where + ": cannot allocate a " + std::to_string(rows) + "x" + std::to_string(cols) +
                     " matrix");
  }
}

std::string entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

host::ArrayPtr readMatrix(const json& m, const std::string& name) {
  const std::string where = "matrix \"" + name + "\"";
  if (m.is_object()) {
    for (auto it = m.begin(); it != m.end(); ++it)
      if (it.key() != "rows" && it.key() != "cols")
        throw InputError(where + ": unknown key \"" + it.key() + "\" (a zero matrix is {\"rows\": r, \"cols\": c})");
    return makeArray(dimension(m, "rows", where), dimension(m, "cols", where), false, {}, {}, where);
  }
  if (!m.is_array()) {
    // A single entry is a 1x1 matrix.
    cplx z;
    bool complex = false;
    if (!entryValue(m, &z, &complex)) throw InputError(where + ": " + shown(m) + " is not a number");
    return makeArray(1, 1, complex, {z.real()}, {z.imag()}, where);
  }

  const haSize rows = m.size();
  if (rows == 0) return makeArray(0, 0, false, {}, {}, where);
  for (haSize i = 0; i < rows; ++i)
    if (!m[i].is_array())
      throw InputError(where + ": row " + std::to_string(i + 1) + " is not a list of entries (got " + shown(m[i]) +
                       "; a 1x2 row is written [[a, b]])");
  const haSize cols = m[0].size();
  for (haSize i = 1; i < rows; ++i)
    if (m[i].size() != cols)
      throw InputError(where + ": row " + std::to_string(i + 1) + " has " + entries(m[i].size()) + ", row 1 has " +
                       entries(cols));

  std::vector<double> re(rows * cols), im(rows * cols);
  bool complex = false;
  for (haSize i = 0; i < rows; ++i) {
    const json& row = m[i];
    for (haSize j = 0; j < cols; ++j) {
      cplx z;
      bool entryComplex = false;
      if (!entryValue(row[j], &z, &entryComplex))
        throw InputError(where + ", row " + std::to_string(i + 1) + ", entry " + std::to_string(j + 1) + ": " +
                         shown(row[j]) + " is not a number");
      complex = complex || entryComplex;
      re[i + j * rows] = z.real();  // column-major
      im[i + j * rows] = z.imag();
    }
  }
  return makeArray(rows, cols, complex, re, complex ? im : std::vector<double>{}, where);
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

json parseJson(std::string_view text) {
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    // The library's text reads "[json.exception.parse_error.101] parse error at
    // line L, column C: <what>"; keep <what> and give the position ourselves.
    std::string what = e.what();
    std::size_t at = what.find("parse error");
    std::size_t colon = at == std::string::npos ? std::string::npos : what.find(": ", at);
    if (colon != std::string::npos) what = what.substr(colon + 2);
    long line = 0, column = 0;
    // e.byte counts the bytes read, the offending one included.
    position(text, e.byte > 0 ? e.byte - 1 : 0, &line, &column);
    throw InputError("malformed JSON: " + what, line, column);
  }
}

}  // namespace

SystemArrays readSystem(std::string_view text, const double* tolOverride) {
  json doc = parseJson(text);
  if (!doc.is_object())
    throw InputError("expected a JSON object {\"A\": ..., \"B\": ..., \"C\": ..., \"D\": ...}, got " + shown(doc));
  static const char* const keys[] = {"A", "B", "C", "D", "E", "tol"};
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    bool known = false;
    for (const char* k : keys) known = known || it.key() == k;
    if (!known) throw InputError("unknown key \"" + it.key() + "\" (expected A, B, C, D, E, tol)");
  }

  SystemArrays s;
  for (int k = 0; k < 4; ++k) {
    auto it = doc.find(keys[k]);
    if (it == doc.end() || it->is_null()) throw InputError(std::string("missing matrix \"") + keys[k] + "\"");
    s.inputs[k] = readMatrix(*it, keys[k]);
  }
  auto e = doc.find("E");
  // Absent, null or []: a standard system, sent as an empty E.
  s.inputs[4] = (e == doc.end() || e->is_null()) ? host::realMatrix(0, 0) : readMatrix(*e, "E");

  double tol = 0.0;
  auto t = doc.find("tol");
  if (t != doc.end() && !t->is_null() && !realValue(*t, &tol))
    throw InputError("\"tol\": " + shown(*t) + " is not a real number");
  s.inputs[5] = host::scalar(tolOverride ? *tolOverride : tol);
  return s;
}

}  // namespace pelzar
