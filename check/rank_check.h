// --check: the module's normal rank verified by the independent rank of the system pencil
// at random points (check/normal_rank.h).
#pragma once

#include "module_call.h"
#include "pencil_residual.h"
#include "request.h"

namespace pelzar {

// Sets the outcome's independentRank (where decided) and rankUncertain: true when the
// independent rank is undecided, differs from the module's, or rests on a singular value
// that only extended precision sees (the pencil is within double rounding of one of
// lower rank, so the reduction's rank and zeros cannot be relied on). Every zero of an answer
// whose rank is uncertain is marked uncertain, since the reduction that found them took
// its rank decisions on that rank. Call after addSensitivities; a failed outcome is
// left as it is.
void addRankCheck(const SystemArrays& system, check::Zgesvd zgesvd, Outcome* outcome);

}  // namespace pelzar
