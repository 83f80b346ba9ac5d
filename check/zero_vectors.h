// Per-zero figures from the null vectors of the system pencil S(z) = [A - zE, B; C, D]
// at each computed zero z: the rank-loss residual, a bound on the zero's error and its
// direction (the right null vector).
//
// A square pencil of full normal rank (m = p = r) is reduced once, in O(n^3): for E = I,
// A to Hessenberg form H = Q^H A Q; for a descriptor system, (A, E) to Hessenberg-
// triangular form (H, T) = (Q^H A Z, Q^H E Z). Then
//     diag(Q, I)^H S(z) diag(Z, I) = [H - zT, Q^H B; C Z, D]
// is an upper Hessenberg matrix bordered by m columns and p rows, whose LU factors with
// partial pivoting cost O((p + 2) n^2). A few steps of inverse iteration with those
// factors give the smallest singular value of S(z) and its right and left singular
// vectors v and w, a few steps of the power method the largest: O(n^2) per zero in all.
// Other pencils (m != p, or a normal rank below min(m, p)) take the singular value
// decomposition of S(z) per zero, O(n^3) each, and its singular vectors number n + r.
// Both measure the scaled copy of the system that pencilResiduals measures.
//
// The error bound. At a computed zero z, v is an exact null vector of S(z) - r v^H with
// r = S(z) v: z is an exact zero of data that differ from the given ones by r v^H. To
// first order, a zero moves under a change dS of the pencil by w^H dS v / (w^H N v),
// N = [E 0; 0 0], and so
//     |z - z*| <= (|w|^T |r| + g ||S(z)|| ||w|| ||v||) / |w^H N v|,   g = (n + m + 1) eps.
// The first term is what the computed zero's residual shows; the second is what a
// backward stable reduction may leave however small its residual happens to come out
// (a backward error of g ||S(z)||, times the zero's condition), and covers the rounding
// of r too. Norms are Frobenius norms, measured in the state coordinates the module
// reduces in: the module balances badly scaled state coordinates by powers of two, and
// its backward error is small in the balanced coordinates, not in the given ones (a
// companion form with large coefficients: its zeros are determined to 1e-7 by the data
// and come out right when balanced, but only to about 1 when reduced as given).
// reductionCoordinates (zero_vectors.cpp) takes the same decision; StateScaling::kAsGiven
// measures zeros that were computed without balancing. The bound is first-order: for a
// multiple zero it is about the distance between the computed copies rather than a bound.
#pragma once

#include <complex>
#include <vector>

#include "lapack_routines.h"
#include "pencil_residual.h"

namespace check {

// A zero whose error bound exceeds this fraction of max(1, |z|) is not determined to
// any useful accuracy.
constexpr double kErrorMarkFraction = 0.1;

struct ZeroFigures {
  std::vector<double> residuals;  // sigma_{n+r}(S(z)) / sigma_1(S(z)), as pencilResiduals
  std::vector<double> errors;     // the bound above; infinite where w^H N v = 0
  // With directions asked for: the unit right null vector [x; u] of S(z) (n + m entries:
  // (A - zE) x + B u = 0, C x + D u = 0 up to the residual), its largest entry real and
  // positive; NaN entries where the pencil could not be formed.
  std::vector<std::vector<cplx>> directions;
};

// The coordinates whose norms the error bound takes: those the module reduces a system
// in (balanced where that reduces the system matrix's 1-norm by more than 8), or the
// given ones, for zeros computed without balancing.
enum class StateScaling { kAsTheModule, kAsGiven };

// The figures of zeros the module returned with normal rank `rank` for system s.
ZeroFigures zeroFigures(const System& s, const std::vector<cplx>& zeros, int rank,
                        const Lapack& lapack, bool directions,
                        StateScaling scaling = StateScaling::kAsTheModule);

// Whether an error bound leaves zero z undetermined: above kErrorMarkFraction * max(1, |z|),
// or not finite.
bool errorMarksUncertain(double error, cplx z);

}  // namespace check
