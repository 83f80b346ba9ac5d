/*
 * Converts a request's arrays to the check's matrices and moves the figures computed from them
 * into the outcome.
 */
#include "residual_check.h"

#include <complex>
#include <cstddef>

#include "zero_vectors.h"

namespace pelzar {

namespace {

check::Matrix checkMatrix(const haArray* a) {
  check::Matrix m;
  m.rows = static_cast<int>(a->dims[0]);
  m.cols = static_cast<int>(a->dims[1]);
  const std::size_t count = a->dims[0] * a->dims[1];
  m.v.resize(count);
  // One linear index serves both sides, so the storage order carries over; a 2x3 array fills v[0]
  // to v[5].
  for (std::size_t k = 0; k < count; ++k)
    m.v[k] = std::complex<double>(a->realPart[k], host::isComplex(a) ? a->imagPart[k] : 0.0);
  return m;
}

}  // namespace

check::System checkSystem(const SystemArrays& system) {
  check::System s;
  s.a = checkMatrix(system.a.get());
  s.b = checkMatrix(system.b.get());
  s.c = checkMatrix(system.c.get());
  s.d = checkMatrix(system.d.get());
  s.e = checkMatrix(system.e.get());  // 0x0 for a standard system
  return s;
}

void addNullVectorFigures(const SystemArrays& system, const check::Lapack& lapack, bool figures,
                          bool directions, Outcome* outcome) {
  if (!outcome->ok || !(figures || directions)) return;
  const check::System s = checkSystem(system);
  // Residuals and errors are computed even when only directions are wanted, and are then dropped.
  check::ZeroFigures f =
      check::zeroFigures(s, outcome->zeros, static_cast<int>(outcome->rank), lapack, directions);
  if (figures) {
    outcome->residuals = std::move(f.residuals);
    outcome->errors = std::move(f.errors);
    outcome->checked = true;
  }
  if (directions) {
    outcome->directions = std::move(f.directions);
    // Each direction lists states before inputs, so this count marks the split: with 3 states and
    // 2 inputs, the inputs start at index 3.
    outcome->stateCount = s.a.rows;
    outcome->hasDirections = true;
  }
}

}  // namespace pelzar
