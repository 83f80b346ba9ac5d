// An accuracy check that does not trust the reduction: at a true zero z the system
// pencil S(z) = [A - zE, B; C, D] loses rank, so its singular value number n + r (r the
// normal rank of the transfer matrix) is zero. For computed zeros that value, relative
// to the largest one, measures how far z is from being a zero of a nearby system (a
// backward error): a backward stable reduction keeps it near max(tol, eps) times a
// modest factor of the sizes, for multiple zeros too, since it does not measure the
// distance from z to the exact zero (which grows with the multiplicity).
//
// B and C are first scaled to the size of A and D by the product of the two factors,
// which changes no rank, so that badly scaled blocks do not hide a rank drop.
#pragma once

#include <complex>
#include <vector>

namespace check {

using cplx = std::complex<double>;

// A column-major complex matrix.
struct Matrix {
  int rows = 0, cols = 0;
  std::vector<cplx> v;
  cplx operator()(int i, int j) const { return v[i + static_cast<size_t>(j) * rows]; }
};

struct System {
  Matrix a, b, c, d, e;  // e empty: a standard system (E = I)
};

// LAPACK's singular value decomposition zgesvd, passed in by address so that a program
// that loads LAPACK at run time can supply the one it loaded: what dlsym gives for the
// symbol "zgesvd_", or the routine itself where LAPACK is linked. The check alone knows
// the routine's Fortran interface, so that its callers compile against none.
using Zgesvd = void*;

// sigma_{n+rank}(S(z)) / sigma_1(S(z)) for every zero z (0 when S(z) is zero). A rank
// with n + rank beyond the smaller dimension of S gives 0 for every zero.
std::vector<double> pencilResiduals(const System& s, const std::vector<cplx>& zeros, int rank,
                                    Zgesvd zgesvd);

}  // namespace check
