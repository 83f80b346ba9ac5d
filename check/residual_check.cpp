#include "residual_check.h"

#include <dlfcn.h>

#include <complex>
#include <cstddef>

namespace pelzar {

check::Zgesvd findZgesvd(std::string* error) {
  void* lapack = dlopen("liblapack.so.3", RTLD_NOW | RTLD_LOCAL);
  void* zgesvd = lapack ? dlsym(lapack, "zgesvd_") : nullptr;
  if (!zgesvd) {
    const char* why = dlerror();
    *error = why ? why : "not found";
  }
  return zgesvd;
}

namespace {

check::Matrix checkMatrix(const haArray* a) {
  check::Matrix m;
  m.rows = static_cast<int>(a->dims[0]);
  m.cols = static_cast<int>(a->dims[1]);
  const std::size_t count = a->dims[0] * a->dims[1];
  m.v.resize(count);
  for (std::size_t k = 0; k < count; ++k)
    m.v[k] = std::complex<double>(a->realPart[k], host::isComplex(a) ? a->imagPart[k] : 0.0);
  return m;
}

}  // namespace

check::System checkSystem(const SystemArrays& system) {
  check::System s;
  s.a = checkMatrix(system.a.get());
  s.b = checkMatrix(system.b.get());
  s.c = checkMatrix(system.c.get());
  s.d = checkMatrix(system.d.get());
  s.e = checkMatrix(system.e.get());  // 0x0 for a standard system
  return s;
}

void addResiduals(const SystemArrays& system, check::Zgesvd zgesvd, Outcome* outcome) {
  if (!outcome->ok) return;
  const check::System s = checkSystem(system);
  outcome->residuals =
      check::pencilResiduals(s, outcome->zeros, static_cast<int>(outcome->rank), zgesvd);
  outcome->checked = true;
}

}  // namespace pelzar
