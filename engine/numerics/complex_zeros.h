// Pieces of the complex path exposed for testing. Every complex array is in the
// interleaved layout of interleaved.h.
#pragma once

#include <cstddef>

#include "fortran.h"
#include "host_api.h"

// Complex elements of each of the path's three matrices (the compound matrix and the
// two pencil matrices): (n+p)*(m+n) for the largest matrix each ever holds, plus one
// column of the largest leading dimension, n + max(m, p), as slack. OpenBLAS's zgemv
// kernel (0.3.21, Haswell) reads the element one stride past the end of a strided
// vector, and ab8nxz hands it rows of these matrices with the leading dimension as
// stride: for the last row that read lands one column beyond the matrix.
std::size_t complexMatrixElements(f_int n, f_int m, f_int p);

// Writes the (n+p) x (m+n) compound matrix [B A; D C], leading dimension n+p, into
// compound, column by column: a (n x n, ld n), b (n x m, ld n), c (p x n, ld p),
// d (p x m, ld p).
void assembleCompoundMatrix(f_int n, f_int m, f_int p, const double* a, const double* b,
                            const double* c, const double* d, double* compound);

// Pertransposes the rows x cols matrix x (leading dimension ldx) into the cols x rows
// matrix y (leading dimension ldy): x(i, j) goes to y(cols-1-j, rows-1-i), unconjugated.
void pertransposeMatrix(f_int rows, f_int cols, const double* x, f_int ldx, double* y, f_int ldy);

// The rank tolerance of both reduction passes: tol, or sqrt((n+p)*(n+m))*eps
// (eps = dlamch('P')) when tol is below that, so that rounding noise is never taken
// for rank.
double complexRankTolerance(f_int n, f_int m, f_int p, double tol);

// Reduces the compound matrix of (A, B, C, D) in two passes of ab8nxz: the first on
// the system, the second on its pertransposed reduced form (only when NU > 0 and
// MU < m). Leaves the (NU+MU) x (MU+NU) compound matrix of a system with NU states and
// an invertible MU x MU feedthrough in pencilA, leading dimension *ld; returns NU and
// stores the normal rank MU of the first pass in *mu. compound is overwritten;
// scratch holds at least 2*max(m, p) doubles, integerWork max(m, p) integers, infz n
// and kronl n+1 integers, all zero on entry. aBound is max |A(i,j)| + 1.
f_int reduceCompoundMatrix(f_int n, f_int m, f_int p, double aBound, double tol, double* compound,
                           double* pencilA, f_int* ld, f_int* infz, f_int* kronl,
                           f_int* integerWork, double* scratch, f_int* mu);

// Compresses the reduced compound matrix in pencilA (leading dimension ld) into the
// nu x nu pencil (Af, Bf) by Householder transformations from the right, with
// Bf built in pencilB from [0 I], and returns its generalized eigenvalues as a new
// complex nu x 1 host array. scratch holds at least max(8*nu, 2*(nu+mu)) doubles.
haArray* complexPencilZeros(f_int nu, f_int mu, f_int ld, double* pencilA, double* pencilB,
                            double* scratch);

// z = alpha / beta for one generalized eigenvalue, each two doubles (real, imaginary).
// A real denominator (zero included) and a purely imaginary one divide componentwise,
// a part of z that only a zero part of alpha can make is +0.0, and a zero denominator
// gives infinities or NaN by IEEE division; otherwise Smith's method, with the signs of
// beta's parts in place of the ratio when both parts have the same magnitude.
void complexQuotient(const double* alpha, const double* beta, double* z);
