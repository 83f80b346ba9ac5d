/*
 * Opens LAPACK, then SLICOT, at run time and collects routine addresses in one table. Any failed
 * open or lookup stores a reason in *error and returns a table with every address null, so a
 * partly filled one never reaches the caller. The library handles stay open, which keeps the
 * addresses valid.
 */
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
      {&l.zunmqr, "zunmqr_"}, {&l.zgghrd, "zgghrd_"}, {&l.dlange, "dlange_"},
      {&l.zlange, "zlange_"}};
  // Writes through the slot into l. dlerror is read right after the failed lookup, before another
  // dl call can replace its message.
  auto find = [&](void* library, const Entry& e) {
    *e.slot = dlsym(library, e.name);
    if (*e.slot) return true;
    const char* why = dlerror();
    *error = why ? why : std::string(e.name) + " not found";
    return false;
  };
  for (const Entry& e : entries)
    if (!find(lapack, e)) return Lapack{};
  void* slicot = dlopen("libslicot.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!slicot) {
    const char* why = dlerror();
    *error = why ? why : "libslicot.so.0 not found";
    return Lapack{};
  }
  const Entry balancing[] = {{&l.tb01id, "tb01id_"}, {&l.tb01iz, "tb01iz_"}, {&l.tg01ad, "tg01ad_"}};
  for (const Entry& e : balancing)
    if (!find(slicot, e)) return Lapack{};
  return l;
}

}  // namespace check
