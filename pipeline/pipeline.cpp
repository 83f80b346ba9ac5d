#include "pipeline.h"

#include "rank_check.h"
#include "residual_check.h"
#include "shapes.h"
#include "sensitivity_check.h"
#include "zero_vectors.h"

namespace pelzar {

Outcome answer(const SystemArrays& request, const AnswerOptions& options) {
  Outcome outcome = solve(options.entry, request);
  if (!outcome.ok) {
    outcome.detail = errorDetail(request, outcome.message);
    return outcome;
  }
  const SystemArrays* solved = &request;
  SystemArrays derived;
  const double rank = outcome.rank;
  if (options.kind != ZeroKind::invariant) {
    Outcome failed;
    if (!systemOfKind(options.entry, request, options.kind, &derived, &failed.id, &failed.message))
      return failed;
    outcome = solve(options.entry, derived);
    if (!outcome.ok) return outcome;
    solved = &derived;
  }
  // The checks measure each zero against the pencil of the system it is a zero of, with
  // that system's normal rank (0 for the decoupling kinds' systems).
  addNullVectorFigures(*solved, options.lapack, options.check, options.directions, &outcome);
  if (options.check) {
    addSensitivities(options.entry, *solved, &outcome);
    // A zero is uncertain when the data do not determine it (its sensitivity) or when it
    // is not known to a tenth of its size (its error bound).
    for (std::size_t k = 0; k < outcome.zeros.size(); ++k)
      if (check::errorMarksUncertain(outcome.errors[k], outcome.zeros[k]))
        outcome.uncertain[k] = true;
  }
  outcome.rank = rank;
  // The rank reported is the request's: the independent rank checks it on the request's
  // own pencil.
  if (options.check) addRankCheck(request, options.lapack.zgesvd, &outcome);
  return outcome;
}

}  // namespace pelzar
