// --check and --directions: each zero's rank-loss residual, error bound and direction
// (check/zero_vectors.h) for a request's outcome, with the LAPACK the module brought into
// the process.
#pragma once

#include <string>

#include "lapack_routines.h"
#include "module_call.h"
#include "pencil_residual.h"
#include "request.h"

namespace pelzar {

// The request's arrays as the check's complex matrices (E 0x0 for a standard system).
check::System checkSystem(const SystemArrays& system);

// The figures of a successful outcome's zeros from their null vectors
// (check::zeroFigures), in the zeros' order: with figures, the residuals and error bounds
// (and checked set); with directions, the directions. A failed outcome is left as it is.
void addNullVectorFigures(const SystemArrays& system, const check::Lapack& lapack, bool figures,
                          bool directions, Outcome* outcome);

}  // namespace pelzar
