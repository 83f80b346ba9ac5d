// The module's entry: argument checks in their fixed order, the choice of path, and
// the common end of every request.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "errors.h"
#include "host_arrays.h"
#include "least_workspace.h"
#include "workspace.h"
#include "zeros.h"

namespace {

// Dimensions as the host gives them; they are compared in full and narrowed to the
// libraries' 32-bit integers only once fitsLibraryIntegers has accepted them.
haSize rowsOf(const haArray* x) { return x->get_dimensions()[0]; }
haSize colsOf(const haArray* x) { return haGetN(x); }

// True when every integer a path hands to a library routine for a request of n states,
// m inputs and p outputs fits a 32-bit Fortran integer: the dimensions, their sums (the
// integer work of n+m+p+1, the Kronecker index arrays, the real pencil's order
// n+max(m,p), every leading dimension), the element counts the paths scale with one
// dscal, and the smallest workspace each routine documents (the queried lengths are
// never taken below it). Computed in double: exact up to 2^53 and, beyond, still above
// every 32-bit value, so no size the host can express wraps around.
bool fitsLibraryIntegers(haSize n, haSize m, haSize p, bool descriptor, bool complex) {
  const double limit = std::numeric_limits<f_int>::max();
  const double N = static_cast<double>(n), M = static_cast<double>(m), P = static_cast<double>(p);
  // The eigenvalue step works on a pencil of order at most n: dgegv's 8n doubles,
  // zgegv's 2n complex elements and 8n reals.
  double largest = std::max(N + M + P + 1.0, 8.0 * N);
  if (complex) {
    // Interleaved copies are scaled as 2*count doubles; ab8nxz is queried with
    // max(m, p) inputs and outputs.
    const double q = std::max(M, P);
    largest = std::max({largest, 2.0 * N * M, 2.0 * P * N, 2.0 * P * M, ab8nxzLeastWork(N, q, q)});
  } else {
    largest = std::max({largest, N * M, P * N, P * M});
    if (descriptor)
      largest = std::max({largest, N * N, ag08bdLeastWork(N, M, P)});
    else
      // The dual system (m and p exchanged) is reduced too when the rank falls short.
      largest = std::max({largest, ab08ndLeastWork(N, M, P), ab08ndLeastWork(N, P, M)});
  }
  return largest <= limit;
}

// True when no entry of the real storage and, if present, of the imaginary storage
// (whatever the complex flag says) is an infinity or a NaN.
// An entry times 0 is 0 when it is finite and a NaN otherwise, and a sum that meets a
// NaN stays one: four running sums of those products find a non-finite entry without a
// test for each.
bool entriesFinite(const double* x, std::size_t count) {
  double sum[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4)
    for (int j = 0; j < 4; ++j) sum[j] += x[k + j] * 0.0;
  for (; k < count; ++k) sum[0] += x[k] * 0.0;
  return sum[0] + sum[1] + sum[2] + sum[3] == 0.0;
}

bool allEntriesFinite(const haArray* x) {
  const std::size_t count = x->get_dimensions()[0] * haGetN(x);
  return entriesFinite(x->realPart, count) && (!x->imagPart || entriesFinite(x->imagPart, count));
}

// The request is complex when one of its five matrices is.
bool anyComplex(const StateSpaceInput& in) {
  for (const haArray* x : {in.A, in.B, in.C, in.D, in.E})
    if (isComplexArray(x)) return true;
  return false;
}

// Checks 3 to 10 (the argument counts are checked by the entry), with the size limit
// of the libraries between the shapes and the tolerance.
StateSpaceInput validateRequest(const haArray* prhs[]) {
  StateSpaceInput in{};
  in.A = prhs[0];
  in.B = prhs[1];
  in.C = prhs[2];
  in.D = prhs[3];
  in.E = prhs[4];

  const haSize n = rowsOf(in.A);
  if (colsOf(in.A) != n) raiseModuleError(ModuleError::aNotSquare);
  if (rowsOf(in.B) != n) raiseModuleError(ModuleError::bRowsMismatch);
  const haSize m = colsOf(in.B);
  if (colsOf(in.C) != n) raiseModuleError(ModuleError::cColumnsMismatch);
  const haSize p = rowsOf(in.C);
  if (rowsOf(in.D) != p || colsOf(in.D) != m) raiseModuleError(ModuleError::dSizeMismatch);
  in.descriptor = !haIsEmpty(in.E);
  if (in.descriptor && (rowsOf(in.E) != n || colsOf(in.E) != n))
    raiseModuleError(ModuleError::eSizeMismatch);
  if (!fitsLibraryIntegers(n, m, p, in.descriptor, anyComplex(in)))
    raiseModuleError(ModuleError::dimensionsTooLarge);
  in.n = static_cast<f_int>(n);
  in.m = static_cast<f_int>(m);
  in.p = static_cast<f_int>(p);

  // A NaN tolerance is refused here too: the reductions would take every rank
  // decision against it and report a plausible-looking but wrong result.
  in.tol = haGetScalar(prhs[5]);
  if (!(in.tol >= 0.0 && in.tol <= 1.0)) raiseModuleError(ModuleError::toleranceRange);

  for (const haArray* x : {in.A, in.B, in.C, in.D, in.E})
    if (!allEntriesFinite(x)) raiseModuleError(ModuleError::nonFiniteEntry);

  in.complex = anyComplex(in);
  if (in.complex && in.descriptor) raiseModuleError(ModuleError::complexDescriptor);
  return in;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void hxFunction(int nlhs, haArray* plhs[],
                                                                  int nrhs, const haArray* prhs[]) {
  if (nrhs != 6) raiseModuleError(ModuleError::sixInputs);
  if (nlhs > 2) raiseModuleError(ModuleError::tooManyOutputs);
  StateSpaceInput in = validateRequest(prhs);

  f_int* integerWork = allocInts(static_cast<std::size_t>(in.n) + in.m + in.p + 1);
  f_int rankCount = 0;
  if (in.complex)
    computeComplexZeros(in, integerWork, &plhs[0], &rankCount);
  else
    computeRealZeros(in, integerWork, &plhs[0], &rankCount);
  haFree(integerWork);

  haFreeImagIfZero(plhs[0]);
  if (nlhs > 1) plhs[1] = haCreateDoubleScalar(static_cast<double>(rankCount));
}
