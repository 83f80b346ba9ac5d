/*
 * Sets the module's rank against one computed independently from the same arrays, and carries any
 * doubt over to the zeros' marks.
 */
#include "rank_check.h"

#include <algorithm>

#include "normal_rank.h"
#include "residual_check.h"

namespace pelzar {

void addRankCheck(const SystemArrays& system, check::Zgesvd zgesvd, Outcome* outcome) {
  if (!outcome->ok) return;
  const check::RankVerdict v = check::independentNormalRank(checkSystem(system), zgesvd);
  outcome->independentRank = v.decided ? v.rank : -1;
  outcome->rankUncertain =
      !v.decided || v.belowDouble || v.rank != static_cast<int>(outcome->rank);
  // Overwrites existing marks without adding entries, so the vector must already be sized.
  if (outcome->rankUncertain) std::fill(outcome->uncertain.begin(), outcome->uncertain.end(), true);
}

}  // namespace pelzar
