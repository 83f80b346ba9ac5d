// One zeros request from its arrays to its answer: the module's call and, when asked,
// the figures of the check. The tool's single request, every line of a batch and the
// Python binding answer through here, and differ only in how they read a request and
// write its answer (cli/format.h, python/binding.cpp).
#pragma once

#include "host.h"
#include "lapack_routines.h"
#include "module_call.h"
#include "request.h"
#include "zero_kinds.h"

namespace pelzar {

// What to compute for each request besides its zeros and rank.
struct AnswerOptions {
  hxEntry entry = nullptr;              // the module's entry
  bool check = false;                   // the check's figures (--check, check=True)
  bool directions = false;              // each zero's direction (--directions, directions=True)
  check::Lapack lapack;                 // the routines for either (check::findLapack)
  ZeroKind kind = ZeroKind::invariant;  // which zeros (--kind, kind=)
};

// The module's answer to the request, with each zero's checked figures (Outcome's
// residuals, errors, sensitivities and uncertain) when options.check is set and the
// module answered, and its directions when options.directions is; an error outcome
// carries the module's identifier and message only. The request is sent as it is first,
// so that a refusal is the module's whatever the kind; for a kind other than invariant
// the zeros are then those of the derived system (zero_kinds.h), against whose pencil
// they are checked (and whose null vectors their directions are). The rank is always the
// normal rank of the request's own transfer function.
Outcome answer(const SystemArrays& request, const AnswerOptions& options);

}  // namespace pelzar
