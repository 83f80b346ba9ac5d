// One zeros request carried through: the module's answer for the kind asked, and, when a
// zgesvd is given, the checks of each zero (the figures of --check).
#pragma once

#include "host.h"
#include "module_call.h"
#include "pencil_residual.h"
#include "system_reader.h"
#include "zero_kinds.h"

namespace pelzar {

struct RequestOptions {
  ZeroKind kind = ZeroKind::invariant;
  check::Zgesvd zgesvd = nullptr;  // when set, each zero's residual and sensitivity
};

// The zeros of the kind asked for. The system is sent as it is first: a refusal is the
// module's. For another kind than invariant the zeros are those of the derived system
// (zero_kinds.h), against whose pencil they are checked; the rank is always the normal
// rank of the system's own transfer function.
Outcome answer(hxEntry entry, const SystemArrays& system, const RequestOptions& options);

}  // namespace pelzar
