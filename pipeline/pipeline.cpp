#include "pipeline.h"

#include "rank_check.h"
#include "residual_check.h"
#include "sensitivity_check.h"

namespace pelzar {

Outcome answer(const SystemArrays& request, const AnswerOptions& options) {
  Outcome outcome = solve(options.entry, request);
  if (!outcome.ok) return outcome;
  const SystemArrays* solved = &request;
  SystemArrays derived;
  const double rank = outcome.rank;
  if (options.kind != ZeroKind::invariant) {
    Outcome failed;
    if (!systemOfKind(options.entry, request, options.kind, &derived, &failed.id,
                      &failed.message))
      return failed;
    outcome = solve(options.entry, derived);
    if (!outcome.ok) return outcome;
    solved = &derived;
  }
  // The checks measure each zero against the pencil of the system it is a zero of, with
  // that system's normal rank (0 for the decoupling kinds' systems).
  if (options.zgesvd) {
    addResiduals(*solved, options.zgesvd, &outcome);
    addSensitivities(options.entry, *solved, &outcome);
  }
  outcome.rank = rank;
  // The rank reported is the request's: the independent rank checks it on the request's
  // own pencil.
  if (options.zgesvd) addRankCheck(request, options.zgesvd, &outcome);
  return outcome;
}

}  // namespace pelzar
