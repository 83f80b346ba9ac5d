// Element addressing and complex scalars of the complex matrix kernels. A scalar is a
// std::complex<double>, whose storage is the interleaved (real, imaginary) pair the
// BLAS expects, so it is passed to the library through ref().
#pragma once

#include <complex>
#include <cstddef>

#include "library_calls.h"
#include "workspace.h"

namespace kernel_scalars {

using cplx = std::complex<double>;

// Element (i, j) of an interleaved complex matrix with leading dimension ld.
inline double* element(double* base, f_int i, f_int j, f_int ld) {
  return base + 2 * at(static_cast<std::size_t>(i), static_cast<std::size_t>(j),
                       static_cast<std::size_t>(ld));
}
inline const double* element(const double* base, f_int i, f_int j, f_int ld) {
  return base + 2 * at(static_cast<std::size_t>(i), static_cast<std::size_t>(j),
                       static_cast<std::size_t>(ld));
}

inline cplx load(const double* p) { return {p[0], p[1]}; }
inline double* ref(cplx& z) { return reinterpret_cast<double*>(&z); }

// |z| of one interleaved element, as the BLAS computes it.
inline double modulus(const double* p) {
  const f_int one = 1;
  return blas::dznrm2(one, p, one);
}

}  // namespace kernel_scalars
