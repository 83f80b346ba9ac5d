// An independent normal rank. The normal rank r of the transfer matrix is the rank of the
// system pencil S(s) = [A - sE, B; C, D] at every point s but the finitely many zeros,
// minus n; so the rank of S at a few random points, decided with margins from rounding,
// verifies the reduction's rank decisions without trusting them.
//
// At each point the singular values of S are computed in double precision (LAPACK's
// zgesvd); sigma_i counts as nonzero when it exceeds kNonzeroMargin * N * u * sigma_1
// (u the unit roundoff, N the larger dimension of S), far above what the rounding of S
// and of the decomposition can produce. Double precision never calls a singular value
// zero: when some point leaves values below the margin, the decomposition is redone in
// extended precision (long double, u = 2^-64, from the same double data, exactly
// rescaled by powers of two), where a value at or below kZeroMargin * sqrt(N) * u * sigma_1
// counts as zero. The rank is decided when the largest count of nonzero values over the
// points equals the largest count of values not zero; a value between the two margins
// in extended precision leaves the rank undecided. A square system of full normal rank
// (the ordinary case) is decided by one decomposition in double at the first point.
#pragma once

#include "pencil_residual.h"

namespace check {

constexpr int kRankPoints = 3;
constexpr double kNonzeroMargin = 64.0;
constexpr double kZeroMargin = 2.0;

struct RankVerdict {
  bool decided = false;   // the rank below is certain at these margins
  int rank = -1;          // normal rank of the transfer matrix, when decided
  bool extended = false;  // extended precision was needed
  // Some singular value that makes up the rank was seen only in extended precision: the
  // pencil is within double rounding of one of lower rank, so no reduction in double can
  // be relied on for this rank or its zeros.
  bool belowDouble = false;
};

// The independent normal rank of the system s (rank of S at the points, minus n, and 0
// when that is negative).
RankVerdict independentNormalRank(const System& s, Zgesvd zgesvd);

}  // namespace check
