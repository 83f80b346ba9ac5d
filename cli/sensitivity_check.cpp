/*
 * Runs the sensitivity check on a successful outcome's zeros and moves both results into that
 * outcome; a failed one stays untouched.
 */
#include "sensitivity_check.h"

#include <utility>
#include <vector>

#include "zero_sensitivity.h"

namespace pelzar {

void addSensitivities(hxEntry entry, const SystemArrays& system, Outcome* outcome) {
  if (!outcome->ok) return;
  std::vector<const haArray*> inputs;
  // Borrowed pointers, in readSystem's order A, B, C, D, E, tol; system keeps ownership and must
  // outlive the call below.
  for (const auto& a : system.inputs) inputs.push_back(a.get());
  check::ZeroSensitivities s = check::zeroSensitivities(entry, inputs, outcome->zeros);
  outcome->sensitivities = std::move(s.movement);
  outcome->uncertain = std::move(s.uncertain);
}

}  // namespace pelzar
