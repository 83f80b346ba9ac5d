// The LAPACK routines the check calls, by address. The check links no LAPACK: a program
// that loads the module takes the routines the module brought into its process (see
// findLapack), and the check alone knows their Fortran interfaces, so that its callers
// compile against none.
#pragma once

#include <string>

namespace check {

struct Lapack {
  void* zgesvd = nullptr;
  // Real data are reduced in real arithmetic, complex data in complex arithmetic.
  void* dgehrd = nullptr;
  void* dormhr = nullptr;
  void* dgeqrf = nullptr;
  void* dormqr = nullptr;
  void* dgghrd = nullptr;
  void* zgehrd = nullptr;
  void* zunmhr = nullptr;
  void* zgeqrf = nullptr;
  void* zunmqr = nullptr;
  void* zgghrd = nullptr;
  // The module's balancing rule (balancing.h), run with these so that the check measures
  // in the coordinates the module reduced in: LAPACK's largest-entry norms and SLICOT's
  // balancing routines (libslicot.so.0, the module's).
  void* dlange = nullptr;
  void* zlange = nullptr;
  void* tb01id = nullptr;
  void* tb01iz = nullptr;
  void* tg01ad = nullptr;
};

// The routines of the LAPACK (and SLICOT) in this process (liblapack.so.3 as the dynamic linker finds
// it: the module's own once the module is loaded). Call it after the module is loaded,
// once the BLAS thread setting is in place. With *error set and zgesvd null when one of
// them is missing.
Lapack findLapack(std::string* error);

}  // namespace check
