#include "request.h"

#include "residual_check.h"
#include "sensitivity_check.h"

namespace pelzar {

Outcome answer(hxEntry entry, const SystemArrays& system, const RequestOptions& options) {
  Outcome outcome = solve(entry, system);
  if (!outcome.ok) return outcome;
  const SystemArrays* solved = &system;
  SystemArrays derived;
  const double rank = outcome.rank;
  if (options.kind != ZeroKind::invariant) {
    Outcome failed;
    if (!systemOfKind(entry, system, options.kind, &derived, &failed.id, &failed.message))
      return failed;
    outcome = solve(entry, derived);
    if (!outcome.ok) return outcome;
    solved = &derived;
  }
  // The checks measure each zero against the pencil of the system it is a zero of, with
  // that system's normal rank (0 for the decoupling kinds' systems).
  if (options.zgesvd) {
    addResiduals(*solved, options.zgesvd, &outcome);
    addSensitivities(entry, *solved, &outcome);
  }
  outcome.rank = rank;
  return outcome;
}

}  // namespace pelzar
