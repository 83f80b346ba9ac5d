// Many systems of one shape held as stacks of matrices (the form in which control
// toolboxes store arrays of models): A n x n x K, B n x m x K, C p x n x K, D p x m x K
// and optionally E n x n x K, a matrix without a third dimension shared by all K
// systems. A batch answers system k as its line k + 1.
#pragma once

#include <cstddef>

#include "mat_reader.h"
#include "system_reader.h"

namespace pelzar {

struct SystemStack {
  MatArrays arrays;
  std::size_t count = 0;  // K

  // The six inputs of system k (0-based), built from its matrices without conversion.
  SystemArrays system(std::size_t k) const;
};

// Takes the arrays as a stack of count systems: every depth that is not 1 must be the
// same (it is K; K is 1 when all are 1), and A, B, C, D and E must fit one another as
// one system's do (E may be empty; a D of 0x0 or 1x1 is left for the module to judge).
// Throws one InputError naming the variables that do not fit.
SystemStack makeSystemStack(MatArrays arrays, const MatVariables& vars);

}  // namespace pelzar
