// The kinds of zeros a request can ask for. The module computes invariant zeros: the
// points where the system pencil [A - sE, B; C, D] drops below its normal rank. The other
// kinds are the invariant zeros of a system derived from the request's:
//
//   transmission       the zeros of the transfer function: invariant zeros of a minimal
//                      (for descriptor systems: irreducible) realization, computed with
//                      SLICOT's tb01pd (tg01jd for descriptor systems), which removes the
//                      uncontrollable and unobservable parts;
//   input-decoupling   the points where [A - sE, B] loses rank (the uncontrollable modes):
//                      invariant zeros of (A, E, B) with no outputs;
//   output-decoupling  the points where [A - sE; C] loses rank (the unobservable modes):
//                      invariant zeros of (A, E, C) with no inputs.
//
// The request is first sent as it is, so that a system the module refuses is refused
// with the module's own error whatever the kind; the derived system is built only from a
// system the module accepted (and the reduction routines never see an argument they
// would refuse). The SLICOT routines are those of the module's own process: looked up
// through the module's library, as the check looks up zgesvd, so the tool links none.
#pragma once

#include <string>
#include <string_view>

#include "host.h"
#include "request.h"

namespace pelzar {

enum class ZeroKind { invariant, transmission, inputDecoupling, outputDecoupling };

// "invariant", "transmission", "input-decoupling", "output-decoupling". False for any
// other text.
bool parseZeroKind(std::string_view text, ZeroKind* kind);
const char* zeroKindName(ZeroKind kind);
// The names as a list for messages: "invariant, transmission, input-decoupling,
// output-decoupling".
const char* zeroKindNames();

// A request whose kind cannot be computed for its system gets the identifier
// pelzar:KindUnavailable (identifiers::kKindUnavailable).

// The system whose invariant zeros are system's zeros of the given kind (for invariant, a
// copy of system). system must be one the module accepted. False, with *id and *message
// set, when the kind cannot be computed for it. entry is the module's entry, whose library
// supplies the reduction routines.
bool systemOfKind(hxEntry entry, const SystemArrays& system, ZeroKind kind, SystemArrays* derived,
                  std::string* id, std::string* message);

}  // namespace pelzar
