// Complex Hessenberg and Hessenberg-triangular reduction of a state-space model, on
// interleaved complex arrays; the same steps as the real reduction with unitary
// factors and conjugate transposes.
#include <algorithm>
#include <cstddef>

#include "hessenberg.h"
#include "hessenberg_steps.h"
#include "interleaved.h"

namespace {

const f_int one = 1;
// Doubles per complex element.
constexpr std::size_t cplx = 2;

// A = Q*H*Q^H by zgehrd; B := Q^H*B or Q^H written out; C := C*Q or Q written out.
void reduceStandard(double* a, f_int n, bool applyToB, double* bOrLeft, f_int m, bool applyToC,
                    double* cOrRight, f_int p) {
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  const f_int ilo = 1, ihi = n;
  f_int info = 0;
  double* tau = allocDoubles(cplx * n);
  // The query of zgehrd gets no tau.
  callWithOptimalWorkspace(cplx, [&](double* work, f_int lwork) {
    FNAME(zgehrd)(&n, &ilo, &ihi, a, &n, lwork < 0 ? nullptr : tau, work, &lwork, &info);
  });
  checkHessenbergStatus(info);

  if (applyToB) {
    callWithOptimalWorkspace(cplx, [&](double* work, f_int lwork) {
      FNAME(zunmhr)("L", "C", &n, &m, &ilo, &ihi, a, &n, tau, bOrLeft, &n, work, &lwork, &info, 1,
                    1);
    });
  } else {
    copyDoubles(bOrLeft, a, cplx * nn);
    callWithOptimalWorkspace(cplx, [&](double* work, f_int lwork) {
      FNAME(zunghr)(&n, &ilo, &ihi, bOrLeft, &n, tau, work, &lwork, &info);
    });
    conjugateTransposeInPlace(n, bOrLeft);
  }
  checkHessenbergStatus(info);

  if (applyToC) {
    callWithOptimalWorkspace(cplx, [&](double* work, f_int lwork) {
      FNAME(zunmhr)("R", "N", &p, &n, &ilo, &ihi, a, &n, tau, cOrRight, &p, work, &lwork, &info,
                    1, 1);
    });
  } else {
    copyDoubles(cOrRight, a, cplx * nn);
    callWithOptimalWorkspace(cplx, [&](double* work, f_int lwork) {
      FNAME(zunghr)(&n, &ilo, &ihi, cOrRight, &n, tau, work, &lwork, &info);
    });
  }
  checkHessenbergStatus(info);
  haFree(tau);
}

// E = U*R_E by zgeqrf, A := U^H*A, then zgghrd brings (U^H*A, R_E) to Hessenberg-
// triangular form with V and W accumulated from the identity; the left side gets
// alpha*V^H*(U^H*B) + beta*(U^H*B), the right side alpha*C*W + beta*C or W.
void reduceDescriptor(double* a, double* e, f_int n, bool applyToB, double* bOrLeft, f_int m,
                      bool applyToC, double* cOrRight, f_int p, const double* beta,
                      const double* alpha) {
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  const std::size_t nm = static_cast<std::size_t>(n) * m, np = static_cast<std::size_t>(n) * p;
  const f_int ilo = 1, ihi = n;
  f_int info = 0;
  double* tau = allocDoubles(cplx * n);
  // The query of zgeqrf gets no tau.
  callWithOptimalWorkspace(cplx, [&](double* work, f_int lwork) {
    FNAME(zgeqrf)(&n, &n, e, &n, lwork < 0 ? nullptr : tau, work, &lwork, &info);
  });
  checkHessenbergStatus(info);
  callWithOptimalWorkspace(cplx, [&](double* work, f_int lwork) {
    FNAME(zunmqr)("L", "C", &n, &n, &n, e, &n, tau, a, &n, work, &lwork, &info, 1, 1);
  });
  checkHessenbergStatus(info);

  // U's Householder vectors below the diagonal of e are read here, before zgghrd
  // clears that part.
  if (applyToB) {
    callWithOptimalWorkspace(cplx, [&](double* work, f_int lwork) {
      FNAME(zunmqr)("L", "C", &n, &m, &n, e, &n, tau, bOrLeft, &n, work, &lwork, &info, 1, 1);
    });
  } else {
    copyDoubles(bOrLeft, e, cplx * nn);
    double* work = allocDoubles(cplx * n);
    FNAME(zung2r)(&n, &n, &n, bOrLeft, &n, tau, work, &info);
    haFree(work);
    conjugateTransposeInPlace(n, bOrLeft);
  }
  checkHessenbergStatus(info);

  double* v = allocDoubles(cplx * nn);
  double* w = allocDoubles(cplx * nn);
  double* s = allocDoubles(cplx * std::max(nm, np));
  FNAME(zgghrd)("I", "I", &n, &ilo, &ihi, a, &n, e, &n, v, &n, w, &n, &info, 1, 1);
  checkHessenbergStatus(info);

  copyDoubles(s, bOrLeft, cplx * nm);
  FNAME(zgemm)("C", "N", &n, &m, &n, alpha, v, &n, s, &n, beta, bOrLeft, &n, 1, 1);
  haFree(v);

  if (applyToC) {
    copyDoubles(s, cOrRight, cplx * np);
    FNAME(zgemm)("N", "N", &p, &n, &n, alpha, s, &p, w, &n, beta, cOrRight, &p, 1, 1);
  } else {
    copyDoubles(cOrRight, w, cplx * nn);
  }
  haFree(w);
  haFree(s);
  haFree(tau);
}

}  // namespace

void conjugateTransposeInPlace(f_int n, double* x) {
  if (n <= 0) return;
  // Conjugate every element in place, column after column (the same stride-1 walk
  // over all n*n elements, with counts that stay in 32 bits), then exchange the i
  // elements left of the diagonal in row i with the i above it in column i.
  for (f_int j = 0; j < n; ++j) {
    double* column = x + cplx * at(0, j, n);
    conjugateCopy(n, column, 1, column, 1);
  }
  for (f_int i = 1; i < n; ++i) FNAME(zswap)(&i, x + cplx * i, &n, x + cplx * at(0, i, n), &one);
}

void reduceToHessenbergComplex(double* a, double* e, f_int n, bool applyToB, double* bOrLeft,
                               f_int m, bool applyToC, double* cOrRight, f_int p,
                               const double* beta, const double* alpha) {
  refuseBrokenHessenbergLimits(a, e, n, applyToB, bOrLeft, m, applyToC, cOrRight, p, beta, alpha);
  if (e)
    reduceDescriptor(a, e, n, applyToB, bOrLeft, m, applyToC, cOrRight, p, beta, alpha);
  else
    reduceStandard(a, n, applyToB, bOrLeft, m, applyToC, cOrRight, p);
}
