// Which BLAS and LAPACK a loaded module's calls reach, and whether they can take
// calls from several threads at once.
//
// Debian's serial OpenBLAS is built without its locks: two threads inside it share its
// internal buffers and corrupt each other's results. Its threaded build (and the
// reference BLAS/LAPACK, BLIS, ...) can be called from any number of threads. A host
// that runs requests concurrently in one process must serialize them on the former.
#pragma once

#include <string>
#include <vector>

#include "host_api.h"

namespace host {

struct BlasLibrary {
  std::string path;            // the shared object that defines the routine
  std::string routine;         // the routine looked up there ("dgemm_", "dgegv_", ...)
  int openblasParallel;        // openblas_get_parallel() seen from it: 0 serial, 1 threads,
                               // 2 OpenMP; -1 when no OpenBLAS is reached through it
  std::string openblasConfig;  // openblas_get_config(), when an OpenBLAS
};

struct BlasInfo {
  // False when a library the calls reach cannot take concurrent callers: an OpenBLAS
  // whose openblas_get_parallel() is not 1 (the serial build has no locks; for the
  // OpenMP build, calls from threads of the caller's own are not promised to be safe).
  bool concurrentCalls = true;
  std::vector<BlasLibrary> libraries;  // one per distinct library found
  std::string summary;                 // one line for people
};

// Looks up, for a few BLAS and LAPACK routines the module calls, the definition its
// calls bind to: the process's global scope first, then the module's own library and
// its dependencies (the loader's order for a library loaded with RTLD_LOCAL). entry is
// any function of the module (its hxFunction). The OpenBLAS controls are looked up
// through the defining library, so they belong to the OpenBLAS the calls reach, not to
// another copy in the process.
HA_HOST_API BlasInfo blasOfModule(hxEntry entry);

}  // namespace host
