// How well the data determine each computed zero. A zero of a nearby system passes the
// rank-loss residual (pencil_residual.h) whether or not the data fix it: an infinite zero
// pushed to 1e7 by rounding is such a zero. What tells them apart is how far each zero
// moves when the data move a little. Each draw multiplies every entry of A, B, C, D and E
// by 1 + delta * g (g standard normal, one per entry; a complex entry's two parts share
// it, so real data stay real and structural zeros stay zero), sends the perturbed system
// through the same module entry with the same tolerance, and for each zero z takes
// |z - w| / max(1, |z|), w the perturbed system's zero nearest to z, capped at 1 (1 too
// when the perturbed system has no zero or its call fails). A zero's sensitivity is the
// largest movement over the draws; above kUncertainThreshold it is marked uncertain.
//
// delta = 1e-12: four orders above the rounding of double data (so the perturbation, not
// the module's own rounding, sets the movement of a well-determined zero) and far below
// the uncertainty of any measured or computed data, so a zero it moves by a tenth of its
// size is not determined by the data as stored. A simple zero moves by about its
// condition times delta; a zero of multiplicity k by (c delta)^(1/k), 1e-4 * c^(1/3) for
// a triple one, so the threshold 0.1 passes triple zeros with c up to 1e9. Numerically
// infinite zeros move by about 1 in every draw (they vanish or jump): in the measured
// mixed relative-degree systems the smallest movement over four draws was 0.97. Four
// draws: a simple zero's movement is delta times a normal variable, and the largest of four
// stays below a tenth of its standard deviation with probability 4e-5, so a sensitive zero
// is not missed by unlucky draws; each draw costs one module call.
//
// The draws come from a generator seeded with a hash of the six input arrays (shapes,
// complex flags and every bit of their values), so the same request always gives the same
// figures, on any thread.
#pragma once

#include <complex>
#include <vector>

#include "host_api.h"

namespace check {

constexpr double kPerturbationSize = 1e-12;  // delta
constexpr int kPerturbationDraws = 4;
constexpr double kUncertainThreshold = 0.1;

struct ZeroSensitivities {
  std::vector<double> movement;  // one per zero, in [0, 1]
  std::vector<bool> uncertain;   // movement > kUncertainThreshold
};

// The sensitivities of zeros, the zeros entry returned for inputs (A, B, C, D, E, tol,
// six host arrays), computed with kPerturbationDraws further calls of entry.
ZeroSensitivities zeroSensitivities(hxEntry entry, const std::vector<const haArray*>& inputs,
                                    const std::vector<std::complex<double>>& zeros);

}  // namespace check
