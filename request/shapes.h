// The matrices control engineers leave out or write short, filled in before a request is
// sent, so that the module's own checks see whole matrices and keep their messages; and
// the shapes and entries an error of the module is about, said beside its message.
#pragma once

#include <string>

#include "request.h"

namespace pelzar {

// What the readers and the binding fill in:
// - D absent (null here), [] (0x0) or a 1x1 zero: the p x m zero matrix (p the rows of C,
//   m the columns of B), complex when the given zero was;
// - with emptyMeansImplied (the binding's convention for [] and 0-size arrays): a B, C or
//   D without entries takes the shape the others imply (B n x 0, C 0 x n, D p x m; n the
//   rows of A), so zeros(A, B, [], []) is the system without outputs.
// A nonzero 1x1 D is left as it is: unless m = p = 1 the module refuses it, and
// errorDetail says why. Throws std::bad_alloc when a zero matrix cannot be had.
void fillImpliedShapes(SystemArrays* s, bool emptyMeansImplied = false);

// What an error of the module is about, for the size and finiteness errors (and the
// tolerance's range): the shapes involved ("A is 4x4, B is 4x2, C is 2x4, D is 1x1 (D must
// be 2x2)") or the first entry at fault ("B(2,1) is Inf"); empty for the other errors.
// message is the module's message, request what was sent.
std::string errorDetail(const SystemArrays& request, const std::string& message);

// The rows and columns of A, B, C, D, E.
struct Shapes {
  std::size_t rows[5], cols[5];
};

// The module's size error for a system whose matrices A, B, C, D, E have these shapes
// (D and E 0x0 when absent), told before any of their entries are read: D of 0x0 or 1x1
// stands for the zero matrix (a nonzero 1x1 D is left to the module), an E without
// entries for none. Its message and errorDetail's detail ("A and B must have the same
// number of rows. A is 3×3, B is 2×1 (B must have 3 rows)"); "" when they fit.
std::string declaredSizeError(const Shapes& s);

}  // namespace pelzar
