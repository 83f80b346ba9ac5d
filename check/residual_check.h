// --check: each zero's rank-loss residual (check/pencil_residual.h) for a request's
// outcome, with the LAPACK the module brought into the process.
#pragma once

#include <string>

#include "module_call.h"
#include "pencil_residual.h"
#include "request.h"

namespace pelzar {

// LAPACK's zgesvd for the check. The tool links no LAPACK: it takes the one the module
// brought into the process (or, for a module without it, loads the system's), so call
// it after the module is loaded, once the BLAS thread setting is in place. Null, with
// *error set, when there is none.
check::Zgesvd findZgesvd(std::string* error);

// The request's arrays as the check's complex matrices (E 0x0 for a standard system).
check::System checkSystem(const SystemArrays& system);

// The rank-loss check of a successful outcome's zeros: for each zero z, the singular
// value number n + r of the system pencil [A - zE, B; C, D] relative to its largest
// (check::pencilResiduals), in the zeros' order. A failed outcome is left as it is.
void addResiduals(const SystemArrays& system, check::Zgesvd zgesvd, Outcome* outcome);

}  // namespace pelzar
