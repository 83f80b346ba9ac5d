// One zeros request sent to the module's entry as a host sends it, and what came back.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "host.h"
#include "request.h"

namespace pelzar {

// What one request gave: the zeros and the rank count, or the module's error.
struct Outcome {
  bool ok = false;
  std::vector<std::complex<double>> zeros;  // in the module's order
  bool complexZeros = false;                // the module returned them as a complex column
  double rank = 0.0;
  std::string id;  // on error: the module's identifier and message, unchanged
  std::string message;
  std::string detail;  // on a size or finiteness error: the shapes or entry it is about
  bool checked = false;  // residuals, errors and sensitivities computed (and printed)
  std::vector<double> residuals;  // one per zero: see addNullVectorFigures (residual_check.h)
  std::vector<double> errors;     // one per zero: the error bound (check/zero_vectors.h)
  std::vector<double> sensitivities;  // one per zero: see addSensitivities
  std::vector<bool> uncertain;  // (sensitivity_check.h, or the error bound), in the zeros' order
  // With directions asked for: per zero the unit right null vector [x; u] of the system
  // pencil, x its first stateCount entries (check/zero_vectors.h).
  bool hasDirections = false;
  int stateCount = 0;
  std::vector<std::vector<std::complex<double>>> directions;
  bool rankUncertain = false;  // the rank was not confirmed (rank_check.h)
  int independentRank = -1;    // the independent normal rank, where decided
};

// The per-zero figures of a checked outcome as every output form shows them (a column of
// the text form, a list of the JSON object, an attribute of the Python result), in this
// order: the form's name for it and the outcome's field. A new figure is its field in
// Outcome, its step in the pipeline (pipeline.cpp) and its row here.
struct ZeroFigure {
  const char* name;
  std::vector<double> Outcome::*values;
};
inline constexpr ZeroFigure kZeroFigures[] = {
    {"residuals", &Outcome::residuals},
    {"sensitivities", &Outcome::sensitivities},
    {"errors", &Outcome::errors},
};

// Sends the system to the module's entry as a host would, asking for both outputs.
Outcome solve(hxEntry entry, const SystemArrays& system);

// What a call of the entry with both outputs gave, as an outcome (not yet checked).
Outcome outcomeOf(const host::CallResult& r);

}  // namespace pelzar
