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
// N = [E 0; 0 0], and the bound is
//     (sum_i |w_i| |r_i| + g c) / |w^H N v|,   g = (n + m + 1) eps,
// the first term what the computed zero's residual shows, the second what the
// reduction's rounding may leave however small that residual happens to come out: c is
// the root-sum-square of |w_i| |S_ij(z)| |v_j| over the entries of A, B, C, D and E (a
// relative change of size g of each entry, in random directions, moves the zero by about
// g c / |w^H N v|). c does not change under a diagonal scaling of the state, inputs or
// outputs, so a zero that balanced data determine is not marked because the data came
// unbalanced; the module balances badly scaled state coordinates by powers of two (a
// companion form with large coefficients: its zeros are determined to 1e-7 by the data
// and come out right when balanced, but only to about 1 when reduced as given).
// The check runs the module's own rule (balanceSystemCopies, balancing.h) with the
// routines of the process, so it takes the module's decision with the module's factors,
// and the vectors of such a system are computed in its balanced coordinates (in the given ones the reduction's
// rounding would swamp their small entries, and the bound with them).
// StateScaling::kAsGiven measures zeros computed without balancing: in badly scaled
// coordinates a reduction's error is normwise, and c becomes max(c, |S(z)|_F). The bound
// is for the data as given (taken as exact) and the zero as computed; it is first-order,
// so for a multiple zero it is about the distance between the computed copies.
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
// in (balanceSystemCopies), or the given ones, for zeros computed without balancing.
enum class StateScaling { kAsTheModule, kAsGiven };

// The diagonal change of state coordinates the module makes before its reduction
// (balanceSystemCopies, balancing.h, run with the routines of this process on the system
// as given): A := Dl A Dr, B := Dl B, C := C Dr, E := Dl E Dr with left = diag(Dl) and
// right = diag(Dr); both empty when the module keeps the given coordinates.
struct StateCoordinates {
  std::vector<double> left, right;
};
StateCoordinates moduleCoordinates(const System& s, const Lapack& lapack);

// The figures of zeros the module returned with normal rank `rank` for system s.
ZeroFigures zeroFigures(const System& s, const std::vector<cplx>& zeros, int rank,
                        const Lapack& lapack, bool directions,
                        StateScaling scaling = StateScaling::kAsTheModule);

// Whether an error bound leaves zero z undetermined: above kErrorMarkFraction * max(1, |z|),
// or not finite.
bool errorMarksUncertain(double error, cplx z);

}  // namespace check
