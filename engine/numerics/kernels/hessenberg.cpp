// Real Hessenberg and Hessenberg-triangular reduction of a state-space model.
#include "hessenberg.h"

#include <algorithm>
#include <cstddef>

#include "hessenberg_steps.h"
#include "host_api.h"

void hessenbergFailed() {
  hxErrMsgIdAndTxt("vantor:UnexpectedFailure", "Reduction to Hessenberg form failed.");
}

void refuseBrokenHessenbergLimits(const double* a, const double* e, f_int n, bool applyToB,
                                  const double* bOrLeft, f_int m, bool applyToC,
                                  const double* cOrRight, f_int p, const double* beta,
                                  const double* alpha) {
  const bool sizesBroken = n < 1 || m < 0 || p < 0 || (applyToC && p < 1) || (!applyToB && m != n);
  const bool arraysMissing = !a || !bOrLeft || !cOrRight || (e && (!alpha || !beta));
  if (sizesBroken || arraysMissing) hessenbergFailed();
}

namespace {

const f_int one = 1;

// Transposes the n x n matrix x in place: pass i exchanges the i entries of row i left
// of the diagonal with the i entries of column i above it.
void transposeInPlace(f_int n, double* x) {
  for (f_int i = 1; i < n; ++i) FNAME(dswap)(&i, x + i, &n, x + at(0, i, n), &one);
}

// A = Q*H*Q' by dgehrd; B := Q'*B or Q' written out; C := C*Q or Q written out.
void reduceStandard(double* a, f_int n, bool applyToB, double* bOrLeft, f_int m, bool applyToC,
                    double* cOrRight, f_int p) {
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  const f_int ilo = 1, ihi = n;
  f_int info = 0;
  double* tau = allocDoubles(n);
  // The query of dgehrd gets no tau.
  callWithOptimalWorkspace(1, [&](double* work, f_int lwork) {
    FNAME(dgehrd)(&n, &ilo, &ihi, a, &n, lwork < 0 ? nullptr : tau, work, &lwork, &info);
  });
  checkHessenbergStatus(info);

  if (applyToB) {
    callWithOptimalWorkspace(1, [&](double* work, f_int lwork) {
      FNAME(dormhr)("L", "T", &n, &m, &ilo, &ihi, a, &n, tau, bOrLeft, &n, work, &lwork, &info, 1,
                    1);
    });
  } else {
    copyDoubles(bOrLeft, a, nn);
    callWithOptimalWorkspace(1, [&](double* work, f_int lwork) {
      FNAME(dorghr)(&n, &ilo, &ihi, bOrLeft, &n, tau, work, &lwork, &info);
    });
    transposeInPlace(n, bOrLeft);
  }
  checkHessenbergStatus(info);

  if (applyToC) {
    callWithOptimalWorkspace(1, [&](double* work, f_int lwork) {
      FNAME(dormhr)("R", "N", &p, &n, &ilo, &ihi, a, &n, tau, cOrRight, &p, work, &lwork, &info,
                    1, 1);
    });
  } else {
    copyDoubles(cOrRight, a, nn);
    callWithOptimalWorkspace(1, [&](double* work, f_int lwork) {
      FNAME(dorghr)(&n, &ilo, &ihi, cOrRight, &n, tau, work, &lwork, &info);
    });
  }
  checkHessenbergStatus(info);
  haFree(tau);
}

// E = U*R_E by dgeqrf, A := U'*A, then dgghrd brings (U'*A, R_E) to Hessenberg-
// triangular form with V and W accumulated from the identity; the left side gets
// alpha*V'*(U'*B) + beta*(U'*B), the right side alpha*C*W + beta*C or W.
void reduceDescriptor(double* a, double* e, f_int n, bool applyToB, double* bOrLeft, f_int m,
                      bool applyToC, double* cOrRight, f_int p, const double* beta,
                      const double* alpha) {
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  const std::size_t nm = static_cast<std::size_t>(n) * m, np = static_cast<std::size_t>(n) * p;
  const f_int ilo = 1, ihi = n;
  f_int info = 0;
  double* tau = allocDoubles(n);
  // The query of dgeqrf gets no tau.
  callWithOptimalWorkspace(1, [&](double* work, f_int lwork) {
    FNAME(dgeqrf)(&n, &n, e, &n, lwork < 0 ? nullptr : tau, work, &lwork, &info);
  });
  checkHessenbergStatus(info);
  callWithOptimalWorkspace(1, [&](double* work, f_int lwork) {
    FNAME(dormqr)("L", "T", &n, &n, &n, e, &n, tau, a, &n, work, &lwork, &info, 1, 1);
  });
  checkHessenbergStatus(info);

  // U's Householder vectors below the diagonal of e are read here, before dgghrd
  // clears that part.
  if (applyToB) {
    callWithOptimalWorkspace(1, [&](double* work, f_int lwork) {
      FNAME(dormqr)("L", "T", &n, &m, &n, e, &n, tau, bOrLeft, &n, work, &lwork, &info, 1, 1);
    });
  } else {
    copyDoubles(bOrLeft, e, nn);
    double* work = allocDoubles(n);
    FNAME(dorg2r)(&n, &n, &n, bOrLeft, &n, tau, work, &info);
    haFree(work);
    transposeInPlace(n, bOrLeft);
  }
  checkHessenbergStatus(info);

  double* v = allocDoubles(nn);
  double* w = allocDoubles(nn);
  double* s = allocDoubles(std::max(nm, np));
  FNAME(dgghrd)("I", "I", &n, &ilo, &ihi, a, &n, e, &n, v, &n, w, &n, &info, 1, 1);
  checkHessenbergStatus(info);

  copyDoubles(s, bOrLeft, nm);
  FNAME(dgemm)("T", "N", &n, &m, &n, alpha, v, &n, s, &n, beta, bOrLeft, &n, 1, 1);
  haFree(v);

  if (applyToC) {
    copyDoubles(s, cOrRight, np);
    FNAME(dgemm)("N", "N", &p, &n, &n, alpha, s, &p, w, &n, beta, cOrRight, &p, 1, 1);
  } else {
    copyDoubles(cOrRight, w, nn);
  }
  haFree(w);
  haFree(s);
  haFree(tau);
}

}  // namespace

void reduceToHessenberg(double* a, double* e, f_int n, bool applyToB, double* bOrLeft, f_int m,
                        bool applyToC, double* cOrRight, f_int p, const double* beta,
                        const double* alpha) {
  refuseBrokenHessenbergLimits(a, e, n, applyToB, bOrLeft, m, applyToC, cOrRight, p, beta, alpha);
  if (e)
    reduceDescriptor(a, e, n, applyToB, bOrLeft, m, applyToC, cOrRight, p, beta, alpha);
  else
    reduceStandard(a, n, applyToB, bOrLeft, m, applyToC, cOrRight, p);
}
