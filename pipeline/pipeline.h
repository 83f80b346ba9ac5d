// One zeros request from its arrays to its answer: the module's call and, when asked,
// the figures of the check. The tool's single request, every line of a batch and the
// Python binding answer through here, and differ only in how they read a request and
// write its answer (cli/format.h, python/binding.cpp).
#pragma once

#include "host.h"
#include "lapack_routines.h"
#include "module_call.h"
#include "request.h"

namespace pelzar {

// What to compute for each request besides its zeros and rank.
struct AnswerOptions {
  hxEntry entry = nullptr;  // the module's entry
  bool check = false;       // the check's figures (--check, check=True)
  bool directions = false;  // each zero's direction (--directions, directions=True)
  check::Lapack lapack;     // the routines for either (check::findLapack)
};

// The module's answer to the request, with each zero's checked figures (Outcome's
// residuals, errors, sensitivities and uncertain) when options.check is set and the module
// answered, and its directions when options.directions is; an error outcome carries the
// module's identifier and message only.
Outcome answer(const SystemArrays& request, const AnswerOptions& options);

}  // namespace pelzar
