#include "pipeline.h"

#include "residual_check.h"
#include "sensitivity_check.h"
#include "zero_vectors.h"

namespace pelzar {

Outcome answer(const SystemArrays& request, const AnswerOptions& options) {
  Outcome outcome = solve(options.entry, request);
  if (!outcome.ok) return outcome;
  addNullVectorFigures(request, options.lapack, options.check, options.directions, &outcome);
  if (options.check) {
    addSensitivities(options.entry, request, &outcome);
    // A zero is uncertain when the data do not determine it (its sensitivity) or when it
    // is not known to a tenth of its size (its error bound).
    for (std::size_t k = 0; k < outcome.zeros.size(); ++k)
      if (check::errorMarksUncertain(outcome.errors[k], outcome.zeros[k]))
        outcome.uncertain[k] = true;
  }
  return outcome;
}

}  // namespace pelzar
