/*
 * Passes a system's arrays to the module's entry and copies the result into an Outcome, which
 * stays valid once the call's own arrays are gone.
 */
#include "module_call.h"

namespace pelzar {

Outcome solve(hxEntry entry, const SystemArrays& system) {
  return outcomeOf(host::call(entry, 2, system.inputs()));
}

Outcome outcomeOf(const host::CallResult& r) {
  Outcome out;
  out.ok = r.ok;
  if (!r.ok) {
    out.id = r.id;
    out.message = r.message;
    return out;
  }
  const haArray* zeros = r.outputs.size() > 0 ? r.outputs[0].get() : nullptr;
  const haArray* rank = r.outputs.size() > 1 ? r.outputs[1].get() : nullptr;
  if (zeros) {
    // Rows times columns serves a row or a column alike; 0 x 1 gives 0 and an empty list.
    const haSize count = zeros->dims[0] * zeros->dims[1];
    out.complexZeros = host::isComplex(zeros);
    out.zeros.reserve(count);
    for (haSize k = 0; k < count; ++k)
      out.zeros.emplace_back(zeros->realPart[k], host::isComplex(zeros) ? zeros->imagPart[k] : 0.0);
  }
  // An empty rank has no first entry to read, so out.rank then stays 0.0.
  if (rank && !haIsEmpty(rank)) out.rank = rank->realPart[0];
  return out;
}

}  // namespace pelzar
