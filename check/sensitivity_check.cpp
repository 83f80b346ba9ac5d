/*
 * Moves the perturbation figures into the outcome, replacing the uncertain marks whole, so marks
 * set before this call would be lost.
 */
#include "sensitivity_check.h"

#include <utility>
#include <vector>

#include "zero_sensitivity.h"

namespace pelzar {

void addSensitivities(hxEntry entry, const SystemArrays& system, Outcome* outcome) {
  if (!outcome->ok) return;
  check::ZeroSensitivities s = check::zeroSensitivities(entry, system.inputs(), outcome->zeros);
  outcome->sensitivities = std::move(s.movement);
  outcome->uncertain = std::move(s.uncertain);
}

}  // namespace pelzar
