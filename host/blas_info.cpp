/*
 * Resolves a few BLAS and LAPACK routine names to addresses, and each address to the shared object
 * that contains it. The object's resolved path is the key that keeps one entry per library. The
 * OpenBLAS query functions are then looked up through that object, and one unsuitable answer
 * clears the flag for the whole result.
 */
#include "blas_info.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>

namespace host {

namespace {

// A routine of each kind the module's paths call: BLAS (real, complex), LAPACK.
const char* const kRoutines[] = {"dgemm_", "zgemv_", "dgegv_", "zgegv_"};

using IntGetter = int (*)();
using TextGetter = char* (*)();

// Handle of the object that contains addr (with one reference taken), or null.
void* objectHandle(const Dl_info& info) {
  if (!info.dli_fname) return nullptr;
  // RTLD_NOLOAD only takes a reference on an object already in the process, so the caller must
  // dlclose the handle.
  void* h = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (h) return h;
  // The main program is not known by its name.
  return dlopen(nullptr, RTLD_LAZY);
}

// Resolves symbolic links, so that two names of one file compare equal; a path that cannot be
// resolved is kept as given.
std::string realPath(const char* path) {
  char* resolved = realpath(path, nullptr);
  if (!resolved) return path;
  std::string s = resolved;
  free(resolved);
  return s;
}

}  // namespace

BlasInfo blasOfModule(hxEntry entry) {
  BlasInfo info;
  Dl_info moduleInfo{};
  void* module = nullptr;
  if (dladdr(reinterpret_cast<void*>(entry), &moduleInfo)) module = objectHandle(moduleInfo);
  for (const char* routine : kRoutines) {
    void* symbol = dlsym(RTLD_DEFAULT, routine);
    if (!symbol && module) symbol = dlsym(module, routine);
    Dl_info where{};
    if (!symbol || !dladdr(symbol, &where) || !where.dli_fname) continue;
    const std::string path = realPath(where.dli_fname);
    bool seen = false;
    for (const BlasLibrary& l : info.libraries) seen = seen || l.path == path;
    // If dgemm_ and zgemv_ share a library, only dgemm_ is recorded for it.
    if (seen) continue;
    BlasLibrary lib{path, routine, -1, {}};
    if (void* h = objectHandle(where)) {
      auto parallel = reinterpret_cast<IntGetter>(dlsym(h, "openblas_get_parallel"));
      auto config = reinterpret_cast<TextGetter>(dlsym(h, "openblas_get_config"));
      if (parallel) lib.openblasParallel = parallel();
      if (parallel && config) lib.openblasConfig = config();
      dlclose(h);
    }
    // 0 and 2 clear the flag; 1 and -1 (no OpenBLAS) leave it.
    if (lib.openblasParallel >= 0 && lib.openblasParallel != 1) info.concurrentCalls = false;
    info.libraries.push_back(std::move(lib));
  }
  if (module) dlclose(module);

  for (const BlasLibrary& l : info.libraries) {
    if (!info.summary.empty()) info.summary += "; ";
    info.summary += l.routine + " from " + l.path;
    if (l.openblasParallel >= 0)
      info.summary += " (" +
                      (l.openblasConfig.empty() ? std::string("OpenBLAS") : l.openblasConfig) +
                      ", openblas_get_parallel " + std::to_string(l.openblasParallel) + ")";
  }
  if (info.libraries.empty()) info.summary = "no BLAS or LAPACK routine found";
  info.summary +=
      info.concurrentCalls ? ": takes concurrent callers" : ": cannot take concurrent callers";
  return info;
}

}  // namespace host
