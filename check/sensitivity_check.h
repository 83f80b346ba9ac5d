// --check: how well the data determine each zero (check/zero_sensitivity.h) for a
// request's outcome: the perturbed copies go through the same module entry as the request.
#pragma once

#include "host.h"
#include "module_call.h"
#include "request.h"

namespace pelzar {

// Each zero's largest relative movement over the perturbations of the system's data, and
// whether that marks it uncertain (check::zeroSensitivities: a few more calls of entry).
// A failed outcome is left as it is.
void addSensitivities(hxEntry entry, const SystemArrays& system, Outcome* outcome);

}  // namespace pelzar
