// The scaled copy of a system that the check measures, and its pencil at a point. Both
// the singular value residual and the null vectors work on it, so that they measure the
// same matrix.
//
// Uniform scaling: (kA, kB, kC, kD[, E]) at kz is k times S(z) in its A, B, C, D parts,
// so its residual is that of (A, B, C, D[, E]) at z, but the block factors below measure
// A against 1. So a system far from the unit scale is measured as the power-of-two copy
// the module computes with (prescaleExponent, balancing.h), its zeros divided alike;
// inside the module's range nothing changes. B and C are then scaled to the size of A
// (diag(I, gamma) S diag(I, beta), D scaled by beta*gamma), which changes no rank, so
// that badly scaled blocks do not hide a rank drop.
#pragma once

#include <vector>

#include "pencil_residual.h"

namespace check::detail {

struct ScaledSystem {
  Matrix a, b, c, d, e;  // b, c, d already carry beta, gamma and beta*gamma; e as given
  int exponent = 0;      // the system was divided by 2^exponent, its zeros too
  double beta = 1.0, gamma = 1.0;
  bool descriptor = false;
  double eMax = 1.0;  // largest real or imaginary part of E (1 for E = I)
  int n = 0, m = 0, p = 0;
};

ScaledSystem scaledSystem(const System& s);

// z / 2^exponent.
cplx scaledPoint(const ScaledSystem& s, cplx z);

// S(lambda) of the scaled system in pencil (n + p rows, n + m columns, column-major,
// with one spare column), divided by a power of two when z E would overflow. False when
// lambda or the pencil is not finite.
bool formPencil(const ScaledSystem& s, cplx lambda, std::vector<cplx>* pencil);

bool allFinite(const std::vector<cplx>& v);

// The singular values of the rows x cols column-major matrix in pencil (overwritten), in
// decreasing order, with LAPACK's zgesvd at the address given; empty when it fails.
std::vector<double> singularValues(std::vector<cplx>* pencil, int rows, int cols,
                                   Zgesvd zgesvdAddress);

}  // namespace check::detail
