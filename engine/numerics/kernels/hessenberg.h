// Orthogonal (unitary) reduction of a state-space model (A, B, C), or of a descriptor
// model (A, E, B, C), to Hessenberg (Hessenberg-triangular) form: L*A*R upper
// Hessenberg and, with E, L*E*R upper triangular. For each side the transformation is
// either applied to the caller's matrix (B := L*B, C := C*R) or written out as a
// matrix (L, R). Not called by the zeros entry.
#pragma once

#include "fortran.h"

// Real reduction. Leading dimensions are n for a, e, bOrLeft and the n x n factors,
// p for C.
//   a        A, n x n; overwritten by the Hessenberg matrix. Standard branch: below the
//            first subdiagonal dgehrd's Householder vectors remain. Descriptor branch:
//            exact zeros there.
//   e        E, n x n, or null for a standard model; overwritten by the upper
//            triangular matrix (exact zeros below the diagonal).
//   applyToB true: bOrLeft is B (n x m) and becomes L*B; false: bOrLeft (n x n)
//            receives L, and m must equal n.
//   applyToC true: cOrRight is C (p x n, p >= 1) and becomes C*R; false: cOrRight
//            (n x n) receives R.
//   beta, alpha (descriptor branch only, not read otherwise): with E = U*R_E and the
//            Hessenberg-triangular step H = V'*(U'*A)*W, the left result is
//            alpha*(V'*U'*B) + beta*(U'*B) (form mode: with B = I), the right one
//            alpha*(C*W) + beta*C (form mode: W). alpha = 1, beta = 0 gives L*B, L,
//            C*R and R with L = V'*U', R = W.
// Standard branch: R = Q of dgehrd and L = Q'.
// A call that breaks the limits (n < 1, m < 0, p < 0, p < 1 with applyToC, m != n
// without applyToB, a null a, bOrLeft or cOrRight, a null alpha or beta with e) is
// refused before anything is read, allocated or passed to LAPACK; the refusal and any
// nonzero LAPACK status raise "vantor:UnexpectedFailure", "Reduction to Hessenberg
// form failed.".
void reduceToHessenberg(double* a, double* e, f_int n, bool applyToB, double* bOrLeft, f_int m,
                        bool applyToC, double* cOrRight, f_int p, const double* beta,
                        const double* alpha);

// Complex counterpart of reduceToHessenberg, same arguments and limits; matrices are
// interleaved complex arrays, beta and alpha complex scalars, and ' above is the
// conjugate transpose (unitary factors).
void reduceToHessenbergComplex(double* a, double* e, f_int n, bool applyToB, double* bOrLeft,
                               f_int m, bool applyToC, double* cOrRight, f_int p,
                               const double* beta, const double* alpha);

// Replaces the n x n interleaved complex matrix x (leading dimension n) by its
// conjugate transpose, in place: every element is conjugated, then rows and columns
// are exchanged by n-1 swaps. n <= 0 does nothing.
void conjugateTransposeInPlace(f_int n, double* x);
