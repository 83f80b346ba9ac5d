// What the fuzz targets of the readers check of every argument they build.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "host.h"

namespace fuzzing {

[[noreturn]] inline void fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s fuzzer: %s\n", target, what);
  std::abort();
}

// What the module may rely on for each argument a reader builds: storage for its
// entries, and imaginary storage exactly when the complex flag is set.
inline void checkArray(const char* target, const haArray* a) {
  if (!a) fail(target, "a missing argument");
  if (!a->realPart) fail(target, "an argument without storage");
  if (((a->flags & haComplexFlag) != 0) != (a->imagPart != nullptr))
    fail(target, "complex flag and imaginary storage disagree");
}

}  // namespace fuzzing
