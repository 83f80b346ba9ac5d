#include "pipeline.h"

#include "rank_check.h"
#include "residual_check.h"
#include "sensitivity_check.h"

namespace pelzar {

Outcome answer(const SystemArrays& request, const AnswerOptions& options) {
  Outcome outcome = solve(options.entry, request);
  if (!outcome.ok) return outcome;
  if (options.zgesvd) {
    addResiduals(request, options.zgesvd, &outcome);
    addSensitivities(options.entry, request, &outcome);
    addRankCheck(request, options.zgesvd, &outcome);
  }
  return outcome;
}

}  // namespace pelzar
