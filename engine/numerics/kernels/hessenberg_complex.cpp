// Complex Hessenberg and Hessenberg-triangular reduction of a state-space model, on
// interleaved complex arrays: the steps of the real reduction with the complex
// routines, unitary factors and conjugate transposes.
#include "hessenberg.h"
#include "hessenberg_steps.h"
#include "interleaved.h"
#include "library_calls.h"
#include "workspace.h"

namespace {

const HessenbergArithmetic complexArithmetic = {
    2,
    'C',
    lapack::zgehrd,
    lapack::zunmhr,
    lapack::zunghr,
    lapack::zgeqrf,
    lapack::zunmqr,
    lapack::zung2r,
    lapack::zgghrd,
    blas::zgemm,
    conjugateTransposeInPlace,
};

}  // namespace

void conjugateTransposeInPlace(f_int n, double* x) {
  const f_int one = 1;
  // Conjugate every element in place, column after column (the same stride-1 walk over
  // all n*n elements, with counts that stay in 32 bits), then exchange the i elements
  // left of the diagonal in row i with the i above it in column i.
  for (f_int j = 0; j < n; ++j) {
    double* column = x + 2 * at(0, j, n);
    conjugateCopy(n, column, 1, column, 1);
  }
  for (f_int i = 1; i < n; ++i) blas::zswap(i, x + 2 * i, n, x + 2 * at(0, i, n), one);
}

void reduceToHessenbergComplex(double* a, double* e, f_int n, bool applyToB, double* bOrLeft,
                               f_int m, bool applyToC, double* cOrRight, f_int p,
                               const double* beta, const double* alpha) {
  reduceModelToHessenberg(complexArithmetic, a, e, n, applyToB, bOrLeft, m, applyToC, cOrRight, p,
                          beta, alpha);
}
