// One zeros request sent to the module's entry as a host sends it, and what came back.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "host.h"
#include "system_reader.h"

namespace pelzar {

// What one request gave: the zeros and the rank count, or the module's error.
struct Outcome {
  bool ok = false;
  std::vector<std::complex<double>> zeros;  // in the module's order
  bool realZeros = false;  // the module returned a real column (every zero real)
  double rank = 0.0;
  std::string id;  // on error: the module's identifier and message, unchanged
  std::string message;
  bool checked = false;               // residuals and sensitivities computed (and printed)
  std::vector<double> residuals;      // one per zero: see addResiduals (residual_check.h)
  std::vector<double> sensitivities;  // one per zero: see addSensitivities
  std::vector<bool> uncertain;        // (sensitivity_check.h), in the zeros' order
};

// Sends the system to the module's entry as a host would, asking for both outputs.
Outcome solve(hxEntry entry, const SystemArrays& system);

// What a call of the entry with both outputs gave, as an outcome (not yet checked).
Outcome outcomeOf(const host::CallResult& r);

}  // namespace pelzar
