// The reduction's steps, written once for real and complex arithmetic: the real and
// the complex reduction make the same calls in the same order, with the LAPACK/BLAS
// routines of their arithmetic, 'T' or 'C' as the adjoint option, and the transpose or
// conjugate transpose of the formed left factor.
#pragma once

#include <cstddef>

#include "library_calls.h"

struct HessenbergArithmetic {
  std::size_t doublesPerElement;  // 1 real, 2 complex
  char adjoint;                   // 'T' or 'C'
  decltype(&lapack::dgehrd) gehrd;
  decltype(&lapack::dormhr) ormhr;
  decltype(&lapack::dorghr) orghr;
  decltype(&lapack::dgeqrf) geqrf;
  decltype(&lapack::dormqr) ormqr;
  decltype(&lapack::dorg2r) org2r;
  decltype(&lapack::dgghrd) gghrd;
  decltype(&blas::dgemm) gemm;
  void (*adjointInPlace)(f_int n, double* x);  // n x n, leading dimension n
};

// reduceToHessenberg / reduceToHessenbergComplex in the given arithmetic.
void reduceModelToHessenberg(const HessenbergArithmetic& k, double* a, double* e, f_int n,
                             bool applyToB, double* bOrLeft, f_int m, bool applyToC,
                             double* cOrRight, f_int p, const double* beta, const double* alpha);
