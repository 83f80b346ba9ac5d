// Hermitian congruence product and the widening of a real vector into complex.
#pragma once

#include "fortran.h"

// Forms the full n x n Hermitian matrix X = B^H S B (option "C") or X = B S B^H (any
// other option; the comparison is with the whole string "C"), where S is the k x k
// Hermitian matrix whose strict upper triangle is that of T and whose diagonal is the
// real part of T's diagonal. Interleaved complex layout.
//   b: k x n with leading dimension k for "C", n x k with leading dimension n otherwise;
//      not changed.
//   t: k x k, leading dimension k; only its upper triangle is used; not changed (the
//      triangle T~ with S = T~ + T~^H, T's diagonal made real and halved, is formed in
//      a copy), so calls with the same T form the same product.
//   x: n x n, leading dimension n, every element written: the upper triangle by the
//      rank-2k update, the lower one as its conjugate. k < 1 gives X = 0.
// n < 1 does nothing. option must be a NUL-terminated string.
void hermitianCongruence(const char* option, f_int n, f_int k, const double* b, const double* t,
                         double* x);

// Turns the count doubles at v into count interleaved complex elements (v[i], 0) in the
// same storage, which must hold 2*count doubles. Works from the last element backwards,
// so no value is overwritten before it is read. count <= 0 does nothing.
void widenToComplex(double* v, f_int count);
