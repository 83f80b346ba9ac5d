// The common form of a system's JSON text, read without a general JSON parser: an
// object of the keys A, B, C, D, E and tol (each at most once), whose values are null,
// a plain JSON number, [] or a list of rows of plain JSON numbers, every row as long as
// the first (at least one entry). The numbers take an exact conversion that needs no
// tables (below). Whatever else the text holds (strings, pairs, {"rows": r, "cols": c},
// other keys, rows of other lengths, malformed JSON, a missing A, B or C, and numbers
// the conversion leaves to others), the reader declines, and readSystem reads the text
// with simdjson as before: so every error and its place are the general reader's, and
// a system read here is the one the general reader builds, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pelzar {

// One value of the object. A matrix's entries are values[offset, offset + rows * cols)
// of the reader's list, row after row; a single number is a 1x1 matrix.
struct PlainValue {
  bool given = false;  // the key is there and not null
  std::size_t rows = 0, cols = 0, offset = 0;
};

// The object's values in the order A, B, C, D, E, tol (tol's given only when it is
// a number).
struct PlainSystem {
  PlainValue value[6];
  std::vector<double> values;
};

// Reads text into *system (its values list is reused from call to call); false when
// the text is not of the form above, *system then meaning nothing.
bool readPlainSystem(std::string_view text, PlainSystem* system);

// A JSON number at [*p, end) as the general reader converts it: an integer (no
// fraction, no exponent) of at most 18 digits as that 64-bit integer made a double
// ("-0" is +0), otherwise the decimal value correctly rounded to the nearest double
// (ties to even), "-0.0" being -0. Declines (false, *p unchanged) text that is no JSON
// number, integers of more digits and decimals of more than 19 significant digits or
// outside 1e-27 .. 1e46 in magnitude, and the rare decimal that lies exactly halfway
// between two doubles; on success *p is past the number (the caller checks what
// follows it).
bool readPlainNumber(const char** p, const char* end, double* x);

// The decimal w * 10^q correctly rounded to a double (w < 2^64, nonzero, the sign
// apart), or false when q is outside [-27, 27] or w * 10^q lies halfway between two
// doubles.
bool decimalToDouble(std::uint64_t w, int q, double* x);

}  // namespace pelzar
