// Pieces of the real path exposed for testing.
#pragma once

#include "fortran.h"

// Turns the nu generalized eigenvalues (alphar + i*alphai) / beta of a real pencil into
// zeros: a real eigenvalue gives one zero; a nonzero alphai at position k starts a
// conjugate pair formed from entry k alone (real part alphar/beta, imaginary parts
// +|alphai/beta| then -|alphai/beta|). A nonzero alphai at the last position, which
// only a failed iteration leaves, has no partner: that zero is the eigenvalue as the
// routine returned it, (alphar + i*alphai)/beta, and nothing is written past nu entries.
void formRealPencilZeros(f_int nu, const double* alphar, const double* alphai, const double* beta,
                         double* zerosRe, double* zerosIm);

// The tolerance handed to the descriptor reduction, which requires it below 1: the
// accepted value 1 becomes the largest double below 1.
double descriptorTolerance(double tol);
