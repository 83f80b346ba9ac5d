// Triangular factors of the solutions of the discrete-time and continuous-time
// Lyapunov equations for an upper triangular complex coefficient matrix, computed row
// by row, and the two small helpers they (and the Stein-type solver) share.
//
// Every matrix is complex in the interleaved layout (interleaved.h). The routines raise
// nothing; the factor routines report through their status out-parameter.
#pragma once

#include "fortran.h"

// Writes the k x k matrix z*I into out (leading dimension k): exactly k*k elements.
// k <= 0 writes nothing. z points to one complex value.
void setScaledIdentity(f_int k, const double* z, double* out);

// Brings the block at p (leading dimension ld, which is also its row count; k columns),
// upper triangular except for a possibly nonzero first subdiagonal, back to upper
// triangular form with plane rotations of neighbouring rows: for i = 0 ...
// min(k, ld-1)-1 the rotation annihilating element (i+1, i) is applied to rows i and
// i+1 over columns i ... k-1, then row i is scaled so that its diagonal entry is real
// and non-negative, and element (i+1, i) is set to zero. The rotations are unitary, so
// the Gram matrix P^H P of the block is preserved. Entries below the first subdiagonal
// are neither read nor written. ld <= 0 or k <= 0 does nothing.
void retriangularize(f_int ld, f_int k, double* p);

// The upper triangular factor U of X = U^H U solving A^H X A - X = -B^H B.
//   a: n x n upper triangular, leading dimension n, not changed.
//   b: m x n, leading dimension m; overwritten (its R factor and the successive
//      right-hand-side factors, with the Householder data below R's diagonal).
//   u: n x n, leading dimension n; written on and above the diagonal. The caller
//      provides it zero-filled: a row whose diagonal entry comes out 0 keeps what the
//      caller left right of the diagonal, and nothing below the diagonal is written.
//   status: 0 when completed; 1 when a diagonal entry of A has modulus exactly 1;
//      2 when one has modulus greater than 1. The computation stops at the first such
//      entry (in row order); the rows before it stay written, the later ones are not
//      touched. A NaN diagonal entry is not recognised and propagates into U.
// m = 0 returns at once with status 0 and U untouched (X = 0).
// Preconditions, not checked:
//   - n >= 0, m >= 0;
//   - A is upper triangular: the entries below its diagonal are read (they enter the
//     intermediate triangular systems and products) and must be zero;
//   - each row step solves a triangular system whose diagonal is 1 - conj(a_jj)*a_ii
//     (i > j). That is nonzero whenever all diagonal entries lie strictly inside the
//     unit circle; if it vanishes, some a_ii has |a_ii| >= 1 and the status reports it
//     when that row is reached. Diagonal entries within rounding of the unit circle
//     can make it vanish in floating point while every modulus is below 1; that case
//     is not detected (the solution's norm is then of order 1/eps anyway).
void lyapunovFactorDiscrete(f_int n, f_int m, const double* a, double* b, double* u, f_int* status);

// The upper triangular factor U of X = U^H U solving A^H X + X A = -B^H B.
// Arguments as lyapunovFactorDiscrete, except that B is not triangularised: its
// columns 1 ... n-1 are overwritten by rank-one updates, and the status values refer to
// the real parts of A's diagonal entries: 1 when a real part is exactly 0, 2 when one
// is greater than 0.
// Preconditions, not checked: n >= 0, m >= 0, A upper triangular (entries below the
// diagonal are read). The triangular system of a row step has the diagonal
// a_ii + conj(a_jj) (i > j), which vanishes only when Re a_ii = -Re a_jj > 0: the
// status then reports a_ii when its row is reached.
void lyapunovFactorContinuous(f_int n, f_int m, const double* a, double* b, double* u,
                              f_int* status);
