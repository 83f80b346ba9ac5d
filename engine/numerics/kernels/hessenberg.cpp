// Hessenberg and Hessenberg-triangular reduction of a state-space model, real
// arithmetic and the steps both arithmetics share.
#include "hessenberg.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "errors.h"
#include "hessenberg_steps.h"
#include "host_api.h"
#include "library_calls.h"
#include "workspace.h"

namespace {

[[noreturn]] void hessenbergFailed() { raiseModuleError(ModuleError::hessenbergFailed); }

void checkStatus(f_int info) {
  if (info != 0) hessenbergFailed();
}

// Refuses, before anything is read, allocated or handed to LAPACK, a call that breaks
// the limits: n < 1 (n is the leading dimension of A, E and B, and LAPACK refuses
// leading dimensions below 1), a negative m or p, p < 1 when C is transformed (its
// leading dimension), m != n when the left factor is formed (the descriptor branch's
// product spans m columns of the n x n output), a missing array, or missing scalars in
// the descriptor branch (the products read them). LAPACK is never left to judge these
// itself: its handler of illegal arguments may end the whole process.
void refuseBrokenLimits(const double* a, const double* e, f_int n, bool applyToB,
                        const double* bOrLeft, f_int m, bool applyToC, const double* cOrRight,
                        f_int p, const double* beta, const double* alpha) {
  const bool sizesBroken = n < 1 || m < 0 || p < 0 || (applyToC && p < 1) || (!applyToB && m != n);
  const bool arraysMissing = !a || !bOrLeft || !cOrRight || (e && (!alpha || !beta));
  if (sizesBroken || arraysMissing) hessenbergFailed();
}

// Copies count elements of doublesPerElement doubles (count may be 0).
void copyElements(const HessenbergArithmetic& k, double* dst, const double* src,
                  std::size_t count) {
  if (count) std::memcpy(dst, src, k.doublesPerElement * count * sizeof(double));
}

// A = Q*H*Q' (gehrd); B := Q'*B or Q' written out; C := C*Q or Q written out.
void reduceStandard(const HessenbergArithmetic& k, double* a, f_int n, bool applyToB,
                    double* bOrLeft, f_int m, bool applyToC, double* cOrRight, f_int p) {
  const std::size_t nn = static_cast<std::size_t>(n) * n, w = k.doublesPerElement;
  const f_int ilo = 1, ihi = n;
  f_int info = 0;
  double* tau = allocDoubles(w * n);
  // The query of gehrd gets no tau.
  callWithOptimalWorkspace(w, [&](double* work, f_int lwork) {
    info = k.gehrd(n, ilo, ihi, a, n, lwork < 0 ? nullptr : tau, work, lwork);
  });
  checkStatus(info);

  if (applyToB) {
    callWithOptimalWorkspace(w, [&](double* work, f_int lwork) {
      info = k.ormhr('L', k.adjoint, n, m, ilo, ihi, a, n, tau, bOrLeft, n, work, lwork);
    });
  } else {
    copyElements(k, bOrLeft, a, nn);
    callWithOptimalWorkspace(w, [&](double* work, f_int lwork) {
      info = k.orghr(n, ilo, ihi, bOrLeft, n, tau, work, lwork);
    });
    k.adjointInPlace(n, bOrLeft);
  }
  checkStatus(info);

  if (applyToC) {
    callWithOptimalWorkspace(w, [&](double* work, f_int lwork) {
      info = k.ormhr('R', 'N', p, n, ilo, ihi, a, n, tau, cOrRight, p, work, lwork);
    });
  } else {
    copyElements(k, cOrRight, a, nn);
    callWithOptimalWorkspace(w, [&](double* work, f_int lwork) {
      info = k.orghr(n, ilo, ihi, cOrRight, n, tau, work, lwork);
    });
  }
  checkStatus(info);
  haFree(tau);
}

// E = U*R_E (geqrf), A := U'*A, then gghrd brings (U'*A, R_E) to Hessenberg-triangular
// form with V and W accumulated from the identity; the left side gets
// alpha*V'*(U'*B) + beta*(U'*B) (B = I in form mode), the right side alpha*C*W + beta*C
// or W.
void reduceDescriptor(const HessenbergArithmetic& k, double* a, double* e, f_int n, bool applyToB,
                      double* bOrLeft, f_int m, bool applyToC, double* cOrRight, f_int p,
                      const double* beta, const double* alpha) {
  const std::size_t nn = static_cast<std::size_t>(n) * n, w = k.doublesPerElement;
  const std::size_t nm = static_cast<std::size_t>(n) * m, np = static_cast<std::size_t>(n) * p;
  const f_int ilo = 1, ihi = n;
  f_int info = 0;
  double* tau = allocDoubles(w * n);
  // The query of geqrf gets no tau.
  callWithOptimalWorkspace(w, [&](double* work, f_int lwork) {
    info = k.geqrf(n, n, e, n, lwork < 0 ? nullptr : tau, work, lwork);
  });
  checkStatus(info);
  callWithOptimalWorkspace(w, [&](double* work, f_int lwork) {
    info = k.ormqr('L', k.adjoint, n, n, n, e, n, tau, a, n, work, lwork);
  });
  checkStatus(info);

  // U's Householder vectors below the diagonal of e are read here, before gghrd clears
  // that part.
  if (applyToB) {
    callWithOptimalWorkspace(w, [&](double* work, f_int lwork) {
      info = k.ormqr('L', k.adjoint, n, m, n, e, n, tau, bOrLeft, n, work, lwork);
    });
  } else {
    copyElements(k, bOrLeft, e, nn);
    double* work = allocDoubles(w * n);
    info = k.org2r(n, n, n, bOrLeft, n, tau, work);
    haFree(work);
    k.adjointInPlace(n, bOrLeft);
  }
  checkStatus(info);

  double* v = allocDoubles(w * nn);
  double* z = allocDoubles(w * nn);  // W
  double* s = allocDoubles(w * std::max(nm, np));
  info = k.gghrd('I', 'I', n, ilo, ihi, a, n, e, n, v, n, z, n);
  checkStatus(info);

  copyElements(k, s, bOrLeft, nm);
  k.gemm(k.adjoint, 'N', n, m, n, alpha, v, n, s, n, beta, bOrLeft, n);
  haFree(v);

  if (applyToC) {
    copyElements(k, s, cOrRight, np);
    k.gemm('N', 'N', p, n, n, alpha, s, p, z, n, beta, cOrRight, p);
  } else {
    copyElements(k, cOrRight, z, nn);
  }
  haFree(z);
  haFree(s);
  haFree(tau);
}

// Transposes the n x n matrix x in place: pass i exchanges the i entries of row i left
// of the diagonal with the i entries of column i above it.
void transposeInPlace(f_int n, double* x) {
  const f_int one = 1;
  for (f_int i = 1; i < n; ++i) blas::dswap(i, x + i, n, x + at(0, i, n), one);
}

const HessenbergArithmetic realArithmetic = {
    1,
    'T',
    lapack::dgehrd,
    lapack::dormhr,
    lapack::dorghr,
    lapack::dgeqrf,
    lapack::dormqr,
    lapack::dorg2r,
    lapack::dgghrd,
    blas::dgemm,
    transposeInPlace,
};

}  // namespace

void reduceModelToHessenberg(const HessenbergArithmetic& k, double* a, double* e, f_int n,
                             bool applyToB, double* bOrLeft, f_int m, bool applyToC,
                             double* cOrRight, f_int p, const double* beta, const double* alpha) {
  refuseBrokenLimits(a, e, n, applyToB, bOrLeft, m, applyToC, cOrRight, p, beta, alpha);
  if (e)
    reduceDescriptor(k, a, e, n, applyToB, bOrLeft, m, applyToC, cOrRight, p, beta, alpha);
  else
    reduceStandard(k, a, n, applyToB, bOrLeft, m, applyToC, cOrRight, p);
}

void reduceToHessenberg(double* a, double* e, f_int n, bool applyToB, double* bOrLeft, f_int m,
                        bool applyToC, double* cOrRight, f_int p, const double* beta,
                        const double* alpha) {
  reduceModelToHessenberg(realArithmetic, a, e, n, applyToB, bOrLeft, m, applyToC, cOrRight, p,
                          beta, alpha);
}
