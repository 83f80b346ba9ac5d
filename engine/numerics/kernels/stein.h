// Solver of the triangular Stein-type equation A X B^H + sigma X = C.
#pragma once

#include "fortran.h"

// Solves A X B^H + sigma X = C for the complex m x n matrix X, with A (m x m, leading
// dimension m) and B (n x n, leading dimension n) upper triangular and sigma a whole
// number. Interleaved complex layout. C is given in x (leading dimension m) and
// overwritten by X. Only the upper triangles of A and B are read.
//
// The solve works from the bottom-right corner: each step fixes the last entry of the
// current leading block, solves for the rest of its last column and its last row by
// triangular solves and removes their contributions from the remaining block.
//
// info: 0 when solved; 1 when a diagonal coefficient A(i,i) conj(B(l,l)) + sigma of the
// corner is exactly zero; otherwise the status of the triangular solve that failed
// (ztrtrs: the index of a zero diagonal coefficient A(i,i) conj(B(l,l)) + sigma in its
// system). On a failure in the elimination X is left partly solved. The status of the
// final solve (the last row or column) is the result; that row or column is written
// back in any case (a singular final solve leaves it as it was).
// min(m, n) = 0 does nothing but set info to 0: info is set on every return.
// Preconditions, not checked: m >= 0, n >= 0.
void solveTriangularStein(f_int m, f_int n, f_int sigma, const double* a, const double* b,
                          double* x, f_int* info);
