// Reading a system from its JSON text into the six host arrays of a zeros request
// (A, B, C, D, E, tol). The reader checks only what it needs to build the arrays:
// JSON syntax, the keys, rectangular rows and entries that are numbers. Shapes,
// the tolerance range and finiteness are the module's to judge.
//
// Input: {"A": M, "B": M, "C": M, "D": M, "E": M, "tol": T}; E and tol optional.
// M is a list of rows (each a list of entries), a single entry (1x1),
// {"rows": r, "cols": c} (all zeros) or [] (0x0). An entry is a JSON number, a
// pair [re, im] or a string as users write numbers ("2.5", "-3i", "1-2i", "1-2j", "i",
// "Inf", "-Inf", "NaN"); a pair or a string with an imaginary part makes its
// matrix complex.
#pragma once

#include <complex>
#include <string>
#include <string_view>

#include "request.h"

namespace pelzar {

// A number written as text: a real part, an imaginary part or both, e.g. "2.5",
// "-3i", "1-2i", "i", "Inf", "-Inf", "NaN", "1e-3 + 2i", with j for i as well ("1-2j").
// imaginary tells whether an imaginary part was written (also "2+0i"). False when text
// is not such a number.
bool parseNumberText(std::string_view text, std::complex<double>* value, bool* imaginary);

// Builds the arrays from the JSON text of one system. tolOverride, when not null,
// replaces the system's tol. readableAfter is the number of bytes that the caller's
// buffer holds past the text (their values do not matter): from kReadPadding on, the
// text is parsed where it is, else a copy is. Throws InputError.
SystemArrays readSystem(std::string_view text, const double* tolOverride = nullptr,
                        std::size_t readableAfter = 0);

// The bytes past the text that let readSystem parse it in place.
constexpr std::size_t kReadPadding = 64;

}  // namespace pelzar
