// Typed calls of the BLAS, LAPACK and SLICOT routines the module uses, over the
// prototypes of fortran.h: one inline function per routine, named as the routine, in
// the namespace of its library. Call sites pass option letters as char and input
// scalars by value; the wrappers take their addresses and pass the hidden length (1) of
// every CHARACTER argument. Arrays, output scalars and scalars the routine updates stay
// pointers. Complex arrays and complex scalars are the interleaved layout: pointers to
// double, two doubles per element. Routines with an INFO argument return it.
//
// The real and complex routines of the Hessenberg steps (gehrd ... gghrd, gemm) have
// the same typed signature in both arithmetics, so that one table of function pointers
// serves either; gemm's alpha and beta are therefore passed by address in both.
#pragma once

#include "balancing.h"
#include "fortran.h"

namespace blas {

// The addresses of by-value parameters may be passed because they live until the call returns, so
// a literal length or increment at a call site needs no variable of its own.
inline void dscal(f_int n, double alpha, double* x, f_int incx) {
  FNAME(dscal)(&n, &alpha, x, &incx);
}
inline void dswap(f_int n, double* x, f_int incx, double* y, f_int incy) {
  FNAME(dswap)(&n, x, &incx, y, &incy);
}
// The two trailing 1s of the call are the lengths of transa and transb; their number must match
// the CHARACTER arguments. Here alpha and beta point to one double each, in zgemm to two.
inline void dgemm(char transa, char transb, f_int m, f_int n, f_int k, const double* alpha,
                  const double* a, f_int lda, const double* b, f_int ldb, const double* beta,
                  double* c, f_int ldc) {
  FNAME(dgemm)(&transa, &transb, &m, &n, &k, alpha, a, &lda, b, &ldb, beta, c, &ldc, 1, 1);
}
// Increments and lengths count complex elements: incx = m moves 2*m doubles, which walks along a
// row of a matrix with leading dimension m.
inline void zcopy(f_int n, const double* x, f_int incx, double* y, f_int incy) {
  FNAME(zcopy)(&n, x, &incx, y, &incy);
}
inline void zswap(f_int n, double* x, f_int incx, double* y, f_int incy) {
  FNAME(zswap)(&n, x, &incx, y, &incy);
}
// alpha is two doubles. For a real factor zdscal takes a plain double by value.
inline void zscal(f_int n, const double* alpha, double* x, f_int incx) {
  FNAME(zscal)(&n, alpha, x, &incx);
}
inline void zdscal(f_int n, double alpha, double* x, f_int incx) {
  FNAME(zdscal)(&n, &alpha, x, &incx);
}
// y += alpha * x without conjugation. shiftedTriangle in stein.cpp adds column c with length c +
// 1, so for order 3 the lengths are 1, 2, 3 and the zeros that setScaledIdentity wrote below the
// diagonal survive.
inline void zaxpy(f_int n, const double* alpha, const double* x, f_int incx, double* y,
                  f_int incy) {
  FNAME(zaxpy)(&n, alpha, x, &incx, y, &incy);
}
// The parameter list must stay identical to dgemm's, or the two no longer fit one function pointer
// type.
inline void zgemm(char transa, char transb, f_int m, f_int n, f_int k, const double* alpha,
                  const double* a, f_int lda, const double* b, f_int ldb, const double* beta,
                  double* c, f_int ldc) {
  FNAME(zgemm)(&transa, &transb, &m, &n, &k, alpha, a, &lda, b, &ldb, beta, c, &ldc, 1, 1);
}
// trans decides the vector lengths: with 'N' x has n elements and y has m, with 'T' or 'C' the
// other way round.
inline void zgemv(char trans, f_int m, f_int n, const double* alpha, const double* a, f_int lda,
                  const double* x, f_int incx, const double* beta, double* y, f_int incy) {
  FNAME(zgemv)(&trans, &m, &n, alpha, a, &lda, x, &incx, beta, y, &incy, 1);
}
// Adds alpha * x * y^H, so y is conjugated by the routine. The Stein solver relies on this: it
// passes a column of B as stored and gets the B^H factor of its equation. Conjugating y beforehand
// would undo it.
inline void zgerc(f_int m, f_int n, const double* alpha, const double* x, f_int incx,
                  const double* y, f_int incy, double* a, f_int lda) {
  FNAME(zgerc)(&m, &n, alpha, x, &incx, y, &incy, a, &lda);
}
// There is no status and no test for a zero diagonal, so the caller must exclude one first.
// eliminate in stein.cpp does so for its 1 x 1 system, where the call amounts to dividing the
// corner entry by d.
inline void ztrsv(char uplo, char trans, char diag, f_int n, const double* a, f_int lda, double* x,
                  f_int incx) {
  FNAME(ztrsv)(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
}
// x is overwritten by the product, which is why eliminate copies a solution into mat before
// multiplying. With 'U' the entries below the diagonal are not read, and passing the full matrix's
// leading dimension selects its leading block of order n.
inline void ztrmv(char uplo, char trans, char diag, f_int n, const double* a, f_int lda, double* x,
                  f_int incx) {
  FNAME(ztrmv)(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
}
// The order of the triangular a is m for side 'L' and n for side 'R'; the product replaces b.
inline void ztrmm(char side, char uplo, char transa, char diag, f_int m, f_int n,
                  const double* alpha, const double* a, f_int lda, double* b, f_int ldb) {
  FNAME(ztrmm)(&side, &uplo, &transa, &diag, &m, &n, alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}
// beta is real.
inline void zher2k(char uplo, char trans, f_int n, f_int k, const double* alpha, const double* a,
                   f_int lda, const double* b, f_int ldb, double beta, double* c, f_int ldc) {
  // The routine reads a single double for beta, so the address of the by-value parameter suffices,
  // while alpha must point to two. Just the triangle of c named by uplo is updated.
  FNAME(zher2k)(&uplo, &trans, &n, &k, alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline double dznrm2(f_int n, const double* x, f_int incx) { return FNAME(dznrm2)(&n, x, &incx); }

}  // namespace blas

namespace lapack {

inline double dlamch(char cmach) { return FNAME(dlamch)(&cmach, 1); }
// work is used for the infinity norm ('I') alone and then needs m doubles.
inline double dlange(char norm, f_int m, f_int n, const double* a, f_int lda, double* work) {
  return FNAME(dlange)(&norm, &m, &n, a, &lda, work, 1);
}
// The matrix is complex but work and the result are real: m doubles are enough for norm 'I'.
inline double zlange(char norm, f_int m, f_int n, const double* a, f_int lda, double* work) {
  return FNAME(zlange)(&norm, &m, &n, a, &lda, work, 1);
}
// An eigenvalue is the quotient (alphar + i*alphai) / beta, left undivided because beta can be 0
// for an infinite one. a and b are overwritten. lwork = -1 asks for the best length, returned in
// work[0].
inline f_int dgegv(char jobvl, char jobvr, f_int n, double* a, f_int lda, double* b, f_int ldb,
                   double* alphar, double* alphai, double* beta, double* vl, f_int ldvl, double* vr,
                   f_int ldvr, double* work, f_int lwork) {
  // A negative info of -i names the i-th Fortran argument as illegal, counted without the hidden
  // lengths.
  f_int info = 0;
  FNAME(dgegv)
  (&jobvl, &jobvr, &n, a, &lda, b, &ldb, alphar, alphai, beta, vl, &ldvl, vr, &ldvr, work, &lwork,
   &info, 1, 1);
  return info;
}
// alpha and beta are both complex here, 2*n doubles each. lwork counts complex elements of work
// and says nothing about rwork, which needs 8*n doubles.
inline f_int zgegv(char jobvl, char jobvr, f_int n, double* a, f_int lda, double* b, f_int ldb,
                   double* alpha, double* beta, double* vl, f_int ldvl, double* vr, f_int ldvr,
                   double* work, f_int lwork, double* rwork) {
  f_int info = 0;
  FNAME(zgegv)
  (&jobvl, &jobvr, &n, a, &lda, b, &ldb, alpha, beta, vl, &ldvl, vr, &ldvr, work, &lwork, rwork,
   &info, 1, 1);
  return info;
}
// alpha is updated (beta on exit); tau is written.
inline void zlarfg(f_int n, double* alpha, double* x, f_int incx, double* tau) {
  // n counts alpha together with the n-1 elements of x. On exit x holds the reflector without its
  // leading 1, and the new alpha is real.
  FNAME(zlarfg)(&n, alpha, x, &incx, tau);
}
// v omits the reflector's leading 1. c1 is the row (side 'L') or column (side 'R') that meets this
// 1, c2 is the rest, and ldc serves both.
inline void zlatzm(char side, f_int m, f_int n, const double* v, f_int incv, const double* tau,
                   double* c1, double* c2, f_int ldc, double* work) {
  FNAME(zlatzm)(&side, &m, &n, v, &incv, tau, c1, c2, &ldc, work, 1);
}

// ilo and ihi are 1-based, unlike the indices of the structure tests; the whole matrix is 1 and n.
// On exit the reflectors sit below the first subdiagonal of a, so isUpperHessenberg would see them
// as nonzeros until they are cleared.
inline f_int dgehrd(f_int n, f_int ilo, f_int ihi, double* a, f_int lda, double* tau, double* work,
                    f_int lwork) {
  f_int info = 0;
  FNAME(dgehrd)(&n, &ilo, &ihi, a, &lda, tau, work, &lwork, &info);
  return info;
}
// a and tau must still be as dgehrd left them, with the same ilo and ihi. The order of Q is m for
// side 'L' and n for side 'R'.
inline f_int dormhr(char side, char trans, f_int m, f_int n, f_int ilo, f_int ihi, const double* a,
                    f_int lda, const double* tau, double* c, f_int ldc, double* work, f_int lwork) {
  f_int info = 0;
  FNAME(dormhr)
  (&side, &trans, &m, &n, &ilo, &ihi, a, &lda, tau, c, &ldc, work, &lwork, &info, 1, 1);
  return info;
}
// Replaces the reflectors in a by Q itself, which also destroys the Hessenberg matrix stored
// there; copy that out first if it is still needed.
inline f_int dorghr(f_int n, f_int ilo, f_int ihi, double* a, f_int lda, const double* tau,
                    double* work, f_int lwork) {
  f_int info = 0;
  FNAME(dorghr)(&n, &ilo, &ihi, a, &lda, tau, work, &lwork, &info);
  return info;
}
inline f_int dgeqrf(f_int m, f_int n, double* a, f_int lda, double* tau, double* work,
                    f_int lwork) {
  f_int info = 0;
  FNAME(dgeqrf)(&m, &n, a, &lda, tau, work, &lwork, &info);
  return info;
}
// The transposing letter is 'T' here but 'C' in zunmqr. The equal signatures do not cover this, so
// code that serves both arithmetics must choose the letter too; the same holds for dormhr and
// zunmhr.
inline f_int dormqr(char side, char trans, f_int m, f_int n, f_int k, const double* a, f_int lda,
                    const double* tau, double* c, f_int ldc, double* work, f_int lwork) {
  f_int info = 0;
  FNAME(dormqr)(&side, &trans, &m, &n, &k, a, &lda, tau, c, &ldc, work, &lwork, &info, 1, 1);
  return info;
}
// This is the unblocked routine: it takes no lwork, and work must hold n doubles. It needs m >= n
// >= k.
inline f_int dorg2r(f_int m, f_int n, f_int k, double* a, f_int lda, const double* tau,
                    double* work) {
  f_int info = 0;
  FNAME(dorg2r)(&m, &n, &k, a, &lda, tau, work, &info);
  return info;
}
// b must be upper triangular on entry, so a QR step (dgeqrf, then dormqr on a) comes first. The
// part of b below the diagonal is set to zero, so reflectors stored there must be used before this
// call.
inline f_int dgghrd(char compq, char compz, f_int n, f_int ilo, f_int ihi, double* a, f_int lda,
                    double* b, f_int ldb, double* q, f_int ldq, double* z, f_int ldz) {
  f_int info = 0;
  FNAME(dgghrd)(&compq, &compz, &n, &ilo, &ihi, a, &lda, b, &ldb, q, &ldq, z, &ldz, &info, 1, 1);
  return info;
}
// lwork counts complex elements, so work needs 2*lwork doubles and tau 2*(n-1).
inline f_int zgehrd(f_int n, f_int ilo, f_int ihi, double* a, f_int lda, double* tau, double* work,
                    f_int lwork) {
  f_int info = 0;
  FNAME(zgehrd)(&n, &ilo, &ihi, a, &lda, tau, work, &lwork, &info);
  return info;
}
inline f_int zunmhr(char side, char trans, f_int m, f_int n, f_int ilo, f_int ihi, const double* a,
                    f_int lda, const double* tau, double* c, f_int ldc, double* work, f_int lwork) {
  f_int info = 0;
  FNAME(zunmhr)
  (&side, &trans, &m, &n, &ilo, &ihi, a, &lda, tau, c, &ldc, work, &lwork, &info, 1, 1);
  return info;
}
inline f_int zunghr(f_int n, f_int ilo, f_int ihi, double* a, f_int lda, const double* tau,
                    double* work, f_int lwork) {
  f_int info = 0;
  FNAME(zunghr)(&n, &ilo, &ihi, a, &lda, tau, work, &lwork, &info);
  return info;
}
// tau takes 2*min(m, n) doubles; the reflectors stay below the diagonal of a for zunmqr or zung2r.
inline f_int zgeqrf(f_int m, f_int n, double* a, f_int lda, double* tau, double* work,
                    f_int lwork) {
  f_int info = 0;
  FNAME(zgeqrf)(&m, &n, a, &lda, tau, work, &lwork, &info);
  return info;
}
inline f_int zunmqr(char side, char trans, f_int m, f_int n, f_int k, const double* a, f_int lda,
                    const double* tau, double* c, f_int ldc, double* work, f_int lwork) {
  f_int info = 0;
  FNAME(zunmqr)(&side, &trans, &m, &n, &k, a, &lda, tau, c, &ldc, work, &lwork, &info, 1, 1);
  return info;
}
// work must hold n complex elements, that is 2*n doubles.
inline f_int zung2r(f_int m, f_int n, f_int k, double* a, f_int lda, const double* tau,
                    double* work) {
  f_int info = 0;
  FNAME(zung2r)(&m, &n, &k, a, &lda, tau, work, &info);
  return info;
}
inline f_int zgghrd(char compq, char compz, f_int n, f_int ilo, f_int ihi, double* a, f_int lda,
                    double* b, f_int ldb, double* q, f_int ldq, double* z, f_int ldz) {
  f_int info = 0;
  FNAME(zgghrd)(&compq, &compz, &n, &ilo, &ihi, a, &lda, b, &ldb, q, &ldq, z, &ldz, &info, 1, 1);
  return info;
}
// The diagonal is tested for exact zeros before b is touched. With diagonal 2, 0, 3 the result is
// 2 (1-based) and b is unchanged; a tiny nonzero entry passes. This is why solveLastBlock can copy
// v back without looking at info.
inline f_int ztrtrs(char uplo, char trans, char diag, f_int n, f_int nrhs, const double* a,
                    f_int lda, double* b, f_int ldb) {
  f_int info = 0;
  FNAME(ztrtrs)(&uplo, &trans, &diag, &n, &nrhs, a, &lda, b, &ldb, &info, 1, 1, 1);
  return info;
}
// cs, sn and r are written.
inline void zlartg(const double* f, const double* g, double* cs, double* sn, double* r) {
  // cs is one double, while sn and r take two each.
  FNAME(zlartg)(f, g, cs, sn, r);
}
inline void zrot(f_int n, double* cx, f_int incx, double* cy, f_int incy, double c,
                 const double* s) {
  // Takes cs by value and sn by address from zlartg. For f = 3 and g = 4 these are 0.6 and 0.8:
  // the first entry becomes 0.6*3 + 0.8*4 = 5, the second 0.6*4 - 0.8*3 = 0. To rotate two rows,
  // pass the leading dimension as both increments.
  FNAME(zrot)(&n, cx, &incx, cy, &incy, &c, s);
}
// vt receives V^H, not V. s holds the min(m, n) real singular values in descending order, a is
// destroyed, and rwork needs 5*min(m, n) doubles.
inline f_int zgesvd(char jobu, char jobvt, f_int m, f_int n, double* a, f_int lda, double* s,
                    double* u, f_int ldu, double* vt, f_int ldvt, double* work, f_int lwork,
                    double* rwork) {
  f_int info = 0;
  FNAME(zgesvd)
  (&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, rwork, &info, 1, 1);
  return info;
}
// scale is written.
inline f_int ztrsyl(char trana, char tranb, f_int isgn, f_int m, f_int n, const double* a,
                    f_int lda, const double* b, f_int ldb, double* c, f_int ldc, double* scale) {
  f_int info = 0;
  // c returns the solution for scale * C: with scale = 0.5 it must be divided by 0.5 to solve the
  // original equation. An info of 1 means that perturbed eigenvalues were used, yet c is still
  // filled.
  FNAME(ztrsyl)(&trana, &tranb, &isgn, &m, &n, a, &lda, b, &ldb, c, &ldc, scale, &info, 1, 1);
  return info;
}

}  // namespace lapack

namespace slicot {

// The module's own routines for the balancing (balancing.h).
inline BalanceRoutines balanceRoutines() {
  // The entries are matched by position and must follow the member order in balancing.h. They are
  // the Fortran symbols, not the wrappers here, so a call through them must pass addresses and
  // hidden lengths itself.
  return {&FNAME(dlange), &FNAME(zlange), &FNAME(tb01id), &FNAME(tb01iz), &FNAME(tg01ad)};
}

// nu, rank, dinfz, nkror and nkrol are written.
inline f_int ab08nd(char equil, f_int n, f_int m, f_int p, const double* a, f_int lda,
                    const double* b, f_int ldb, const double* c, f_int ldc, const double* d,
                    f_int ldd, f_int* nu, f_int* rank, f_int* dinfz, f_int* nkror, f_int* nkrol,
                    f_int* infz, f_int* kronr, f_int* kronl, double* af, f_int ldaf, double* bf,
                    f_int ldbf, double tol, f_int* iwork, double* dwork, f_int ldwork) {
  // ab08ndLeastWork gives the least ldwork: for n = 2, m = 1, p = 1 its terms are 1, 1+2, 1+3 and
  // 1+3, hence 4.
  f_int info = 0;
  FNAME(ab08nd)
  (&equil, &n, &m, &p, a, &lda, b, &ldb, c, &ldc, d, &ldd, nu, rank, dinfz, nkror, nkrol, infz,
   kronr, kronl, af, &ldaf, bf, &ldbf, &tol, iwork, dwork, &ldwork, &info, 1);
  return info;
}
// nfz, nrank, niz, dinfz, nkror, ninfe and nkrol are written.
inline f_int ag08bd(char equil, f_int l, f_int n, f_int m, f_int p, double* a, f_int lda, double* e,
                    f_int lde, double* b, f_int ldb, double* c, f_int ldc, double* d, f_int ldd,
                    f_int* nfz, f_int* nrank, f_int* niz, f_int* dinfz, f_int* nkror, f_int* ninfe,
                    f_int* nkrol, f_int* infz, f_int* kronr, f_int* infe, f_int* kronl, double tol,
                    f_int* iwork, double* dwork, f_int ldwork) {
  // a, e, b, c and d are overwritten, unlike the inputs of ab08nd. ag08bdLeastWork bounds ldwork
  // for l = n and equil 'N' alone: n = 2, m = 1, p = 1 gives r = 3 and 3*3 + 15 = 24.
  f_int info = 0;
  FNAME(ag08bd)
  (&equil, &l, &n, &m, &p, a, &lda, e, &lde, b, &ldb, c, &ldc, d, &ldd, nfz, nrank, niz, dinfz,
   nkror, ninfe, nkrol, infz, kronr, infe, kronl, &tol, iwork, dwork, &ldwork, &info, 1);
  return info;
}
// ro, sigma and ninfz are updated; mu, nu and nkrol are written.
inline f_int ab8nxz(f_int n, f_int m, f_int p, f_int* ro, f_int* sigma, double svlmax, double* abcd,
                    f_int ldabcd, f_int* ninfz, f_int* infz, f_int* kronl, f_int* mu, f_int* nu,
                    f_int* nkrol, double tol, f_int* iwork, double* dwork, double* zwork,
                    f_int lzwork) {
  // lzwork counts complex elements: a value of 4 from ab8nxzLeastWork means 8 doubles of zwork.
  // With no CHARACTER argument the call ends at info.
  f_int info = 0;
  FNAME(ab8nxz)
  (&n, &m, &p, ro, sigma, &svlmax, abcd, &ldabcd, ninfz, infz, kronl, mu, nu, nkrol, &tol, iwork,
   dwork, zwork, &lzwork, &info);
  return info;
}
// maxred is updated (in: the largest reduction allowed, 0 for the routine's default;
// out: the ratio of the system matrix's 1-norm before and after); scale is written.
inline f_int tb01id(char job, f_int n, f_int m, f_int p, double* maxred, double* a, f_int lda,
                    double* b, f_int ldb, double* c, f_int ldc, double* scale) {
  // Because maxred is overwritten, a caller that reuses the variable must set it again, or the
  // last ratio becomes the next limit.
  f_int info = 0;
  FNAME(tb01id)(&job, &n, &m, &p, maxred, a, &lda, b, &ldb, c, &ldc, scale, &info, 1);
  return info;
}
// a, b and c are complex here, but maxred and scale remain real.
inline f_int tb01iz(char job, f_int n, f_int m, f_int p, double* maxred, double* a, f_int lda,
                    double* b, f_int ldb, double* c, f_int ldc, double* scale) {
  f_int info = 0;
  FNAME(tb01iz)(&job, &n, &m, &p, maxred, a, &lda, b, &ldb, c, &ldc, scale, &info, 1);
  return info;
}
// lscale (l) and rscale (n) are written; dwork holds 3*(l+n) doubles.
inline f_int tg01ad(char job, f_int l, f_int n, f_int m, f_int p, double thresh, double* a,
                    f_int lda, double* e, f_int lde, double* b, f_int ldb, double* c, f_int ldc,
                    double* lscale, double* rscale, double* dwork) {
  // thresh is a pure input, unlike maxred above. Rows and columns are scaled separately, hence two
  // scale arrays: l = 2 and n = 3 need 2 and 3 doubles, and 15 in dwork.
  f_int info = 0;
  FNAME(tg01ad)
  (&job, &l, &n, &m, &p, &thresh, a, &lda, e, &lde, b, &ldb, c, &ldc, lscale, rscale, dwork, &info,
   1);
  return info;
}
// nu, rank, dinfz, nkror and nkrol are written.
inline f_int ab08nz(char equil, f_int n, f_int m, f_int p, const double* a, f_int lda,
                    const double* b, f_int ldb, const double* c, f_int ldc, const double* d,
                    f_int ldd, f_int* nu, f_int* rank, f_int* dinfz, f_int* nkror, f_int* nkrol,
                    f_int* infz, f_int* kronr, f_int* kronl, double* af, f_int ldaf, double* bf,
                    f_int ldbf, double tol, f_int* iwork, double* dwork, double* zwork,
                    f_int lzwork) {
  // lzwork describes zwork alone, in complex elements; dwork is real and has no length argument,
  // so its size cannot be checked by the routine.
  f_int info = 0;
  FNAME(ab08nz)
  (&equil, &n, &m, &p, a, &lda, b, &ldb, c, &ldc, d, &ldd, nu, rank, dinfz, nkror, nkrol, infz,
   kronr, kronl, af, &ldaf, bf, &ldbf, &tol, iwork, dwork, zwork, &lzwork, &info, 1);
  return info;
}

}  // namespace slicot
