// Stand-ins for LAPACK's dgegv and zgegv that answer the workspace query as the real
// routines do and then report a failed QZ iteration (INFO = N + 1, the status of a
// failure in the Hessenberg-triangular iteration), leaving NaN in every eigenvalue.
// Linked into eigenvalue_failure_test only, where they take the place of LAPACK's.
#include <limits>

#include "fortran.h"

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}

extern "C" {

void FNAME(dgegv)(const char*, const char*, const f_int* n, double*, const f_int*, double*,
                  const f_int*, double* alphar, double* alphai, double* beta, double*, const f_int*,
                  double*, const f_int*, double* work, const f_int* lwork, f_int* info, f_len,
                  f_len) {
  if (*lwork == -1) {
    work[0] = 8.0 * *n;
    *info = 0;
    return;
  }
  for (f_int k = 0; k < *n; ++k) alphar[k] = alphai[k] = beta[k] = kNaN;
  *info = *n + 1;
}

void FNAME(zgegv)(const char*, const char*, const f_int* n, double*, const f_int*, double*,
                  const f_int*, double* alpha, double* beta, double*, const f_int*, double*,
                  const f_int*, double* work, const f_int* lwork, double*, f_int* info, f_len,
                  f_len) {
  if (*lwork == -1) {
    work[0] = 2.0 * *n;
    work[1] = 0.0;
    *info = 0;
    return;
  }
  for (f_int k = 0; k < 2 * *n; ++k) alpha[k] = beta[k] = kNaN;
  *info = *n + 1;
}

}  // extern "C"
