#include "lapack_routines.h"

#include <dlfcn.h>

namespace check {

Lapack findLapack(std::string* error) {
  Lapack l;
  void* lapack = dlopen("liblapack.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!lapack) {
    const char* why = dlerror();
    *error = why ? why : "liblapack.so.3 not found";
    return l;
  }
  struct Entry {
    void** slot;
    const char* name;
  };
  const Entry entries[] = {
      {&l.zgesvd, "zgesvd_"}, {&l.dgehrd, "dgehrd_"}, {&l.dormhr, "dormhr_"},
      {&l.dgeqrf, "dgeqrf_"}, {&l.dormqr, "dormqr_"}, {&l.dgghrd, "dgghrd_"},
      {&l.zgehrd, "zgehrd_"}, {&l.zunmhr, "zunmhr_"}, {&l.zgeqrf, "zgeqrf_"},
      {&l.zunmqr, "zunmqr_"}, {&l.zgghrd, "zgghrd_"}};
  for (const Entry& e : entries) {
    *e.slot = dlsym(lapack, e.name);
    if (!*e.slot) {
      const char* why = dlerror();
      *error = why ? why : std::string(e.name) + " not found";
      return Lapack{};
    }
  }
  return l;
}

}  // namespace check
