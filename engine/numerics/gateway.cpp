// The module's entry: argument checks in their fixed order, the choice of path, and
// the common end of every request.
#include <cmath>
#include <initializer_list>

#include "errors.h"
#include "host_arrays.h"
#include "workspace.h"
#include "zeros.h"

namespace {

f_int rowsOf(const haArray* x) { return static_cast<f_int>(x->get_dimensions()[0]); }
f_int colsOf(const haArray* x) { return static_cast<f_int>(haGetN(x)); }

// True when no entry of the real storage and, if present, of the imaginary storage
// (whatever the complex flag says) is an infinity or a NaN.
bool allEntriesFinite(const haArray* x) {
  const std::size_t count = x->get_dimensions()[0] * haGetN(x);
  for (std::size_t k = 0; k < count; ++k)
    if (!std::isfinite(x->realPart[k])) return false;
  if (x->imagPart)
    for (std::size_t k = 0; k < count; ++k)
      if (!std::isfinite(x->imagPart[k])) return false;
  return true;
}

// Checks 3 to 9 (the argument counts are checked by the entry).
StateSpaceInput validateRequest(const haArray* prhs[]) {
  StateSpaceInput in{};
  in.A = prhs[0];
  in.B = prhs[1];
  in.C = prhs[2];
  in.D = prhs[3];
  in.E = prhs[4];

  in.n = rowsOf(in.A);
  if (colsOf(in.A) != in.n) raiseModuleError(ModuleError::aNotSquare);
  if (rowsOf(in.B) != in.n) raiseModuleError(ModuleError::bRowsMismatch);
  in.m = colsOf(in.B);
  if (colsOf(in.C) != in.n) raiseModuleError(ModuleError::cColumnsMismatch);
  in.p = rowsOf(in.C);
  if (rowsOf(in.D) != in.p || colsOf(in.D) != in.m) raiseModuleError(ModuleError::dSizeMismatch);
  in.descriptor = !haIsEmpty(in.E);
  if (in.descriptor && (rowsOf(in.E) != in.n || colsOf(in.E) != in.n))
    raiseModuleError(ModuleError::eSizeMismatch);

  // A NaN tolerance is refused here too: the reductions would take every rank
  // decision against it and report a plausible-looking but wrong result.
  in.tol = haGetScalar(prhs[5]);
  if (!(in.tol >= 0.0 && in.tol <= 1.0)) raiseModuleError(ModuleError::toleranceRange);

  for (const haArray* x : {in.A, in.B, in.C, in.D, in.E})
    if (!allEntriesFinite(x)) raiseModuleError(ModuleError::nonFiniteEntry);
  return in;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void hxFunction(int nlhs, haArray* plhs[],
                                                                  int nrhs, const haArray* prhs[]) {
  if (nrhs != 6) raiseModuleError(ModuleError::sixInputs);
  if (nlhs > 2) raiseModuleError(ModuleError::tooManyOutputs);
  StateSpaceInput in = validateRequest(prhs);

  f_int* integerWork = allocInts(static_cast<std::size_t>(in.n) + in.m + in.p + 1);
  in.complex = false;
  for (const haArray* x : {in.A, in.B, in.C, in.D, in.E}) {
    if (isComplexArray(x)) {
      in.complex = true;
      break;
    }
  }

  f_int rankCount = 0;
  PathArrays arrays;
  if (in.complex) {
    if (in.descriptor) raiseModuleError(ModuleError::complexDescriptor);
    computeComplexZeros(in, integerWork, &plhs[0], &rankCount, &arrays);
  } else {
    computeRealZeros(in, integerWork, &plhs[0], &rankCount, &arrays);
  }

  haFree(arrays.aCopy);
  haFree(arrays.bCopy);
  haFree(arrays.cCopy);
  haFree(arrays.dCopy);
  if (arrays.eCopy) haFree(arrays.eCopy);
  haFree(arrays.pencilMatrixA);
  haFree(arrays.pencilMatrixB);
  haFree(integerWork);

  haFreeImagIfZero(plhs[0]);
  if (nlhs > 1) plhs[1] = haCreateDoubleScalar(static_cast<double>(rankCount));
}
