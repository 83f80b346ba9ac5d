// The Fortran boundary: every BLAS, LAPACK and SLICOT routine the module calls,
// declared once. Fortran passes every argument by reference; gfortran also expects
// the length of every CHARACTER argument as a hidden size_t after the last argument,
// so callers pass those lengths explicitly (1 for each one-letter option).
//
// Complex matrices and scalars are the module's interleaved layout: pointers to
// double, two doubles (real, imaginary) per element.
#pragma once

#include <cstddef>
#include <cstdint>

using f_int = std::int32_t;
using f_len = std::size_t;

// Pastes an underscore onto the name, so FNAME(dscal) declares dscal_, the symbol gfortran emits.
// A Fortran compiler with another naming rule needs a change here only.
#define FNAME(lc) lc##_

extern "C" {

// ---- BLAS ----
void FNAME(dscal)(const f_int* n, const double* alpha, double* x, const f_int* incx);
void FNAME(dswap)(const f_int* n, double* x, const f_int* incx, double* y, const f_int* incy);
// C := alpha*op(A)*op(B) + beta*C, where op(A) is m x k and op(B) is k x n. With beta = 0 the old
// C is not read and may be uninitialized. C must not overlap A or B.
void FNAME(dgemm)(const char* transa, const char* transb, const f_int* m, const f_int* n,
                  const f_int* k, const double* alpha, const double* a, const f_int* lda,
                  const double* b, const f_int* ldb, const double* beta, double* c,
                  const f_int* ldc, f_len, f_len);
// Increments count complex elements, not doubles. With a negative one the pointer still names the
// lowest address, but the walk starts at the far end: n = 3 and incy = -1 store x0, x1, x2 in y2,
// y1, y0. pertransposeMatrix reverses its rows this way.
void FNAME(zcopy)(const f_int* n, const double* x, const f_int* incx, double* y, const f_int* incy);
void FNAME(zswap)(const f_int* n, double* x, const f_int* incx, double* y, const f_int* incy);
// alpha is complex here and points to two doubles; the address of a single real would be read past
// its end.
void FNAME(zscal)(const f_int* n, const double* alpha, double* x, const f_int* incx);
// The real-factor counterpart of zscal: alpha is one double, while x is still complex.
void FNAME(zdscal)(const f_int* n, const double* alpha, double* x, const f_int* incx);
void FNAME(zaxpy)(const f_int* n, const double* alpha, const double* x, const f_int* incx,
                  double* y, const f_int* incy);
// 'C' conjugates and transposes, 'T' only transposes. alpha and beta are complex, two doubles
// each.
void FNAME(zgemm)(const char* transa, const char* transb, const f_int* m, const f_int* n,
                  const f_int* k, const double* alpha, const double* a, const f_int* lda,
                  const double* b, const f_int* ldb, const double* beta, double* c,
                  const f_int* ldc, f_len, f_len);
// The vector lengths depend on trans: with 'N' x has n elements and y has m, otherwise x has m and
// y has n.
void FNAME(zgemv)(const char* trans, const f_int* m, const f_int* n, const double* alpha,
                  const double* a, const f_int* lda, const double* x, const f_int* incx,
                  const double* beta, double* y, const f_int* incy, f_len);
// A := alpha*x*y^H + A: y is conjugated by the routine, so the caller passes it unconjugated.
void FNAME(zgerc)(const f_int* m, const f_int* n, const double* alpha, const double* x,
                  const f_int* incx, const double* y, const f_int* incy, double* a,
                  const f_int* lda);
// Solves in place: x holds the right-hand side on entry and the solution on return. There is no
// test for singularity, so a zero on a non-unit diagonal is divided by; ztrtrs makes that test.
void FNAME(ztrsv)(const char* uplo, const char* trans, const char* diag, const f_int* n,
                  const double* a, const f_int* lda, double* x, const f_int* incx, f_len, f_len,
                  f_len);
void FNAME(ztrmv)(const char* uplo, const char* trans, const char* diag, const f_int* n,
                  const double* a, const f_int* lda, double* x, const f_int* incx, f_len, f_len,
                  f_len);
// A is m x m for side 'L' and n x n for side 'R'; the product overwrites B.
void FNAME(ztrmm)(const char* side, const char* uplo, const char* transa, const char* diag,
                  const f_int* m, const f_int* n, const double* alpha, const double* a,
                  const f_int* lda, double* b, const f_int* ldb, f_len, f_len, f_len, f_len);
// Updates only the triangle of C named by uplo. alpha is complex but beta is a single real double,
// which keeps C Hermitian.
void FNAME(zher2k)(const char* uplo, const char* trans, const f_int* n, const f_int* k,
                   const double* alpha, const double* a, const f_int* lda, const double* b,
                   const f_int* ldb, const double* beta, double* c, const f_int* ldc, f_len, f_len);
double FNAME(dznrm2)(const f_int* n, const double* x, const f_int* incx);

// ---- LAPACK ----
double FNAME(dlamch)(const char* cmach, f_len);
// work is used only for the infinity norm, which needs m doubles. Norm 'M' gives the largest
// absolute entry, which is not a submultiplicative matrix norm.
double FNAME(dlange)(const char* norm, const f_int* m, const f_int* n, const double* a,
                     const f_int* lda, double* work, f_len);
double FNAME(zlange)(const char* norm, const f_int* m, const f_int* n, const double* a,
                     const f_int* lda, double* work, f_len);
// Eigenvalue k is (alphar + i*alphai)/beta, left undivided because beta may be zero for an
// infinite eigenvalue. Conjugate pairs occupy consecutive positions, the positive imaginary part
// first. Both a and b are overwritten.
void FNAME(dgegv)(const char* jobvl, const char* jobvr, const f_int* n, double* a, const f_int* lda,
                  double* b, const f_int* ldb, double* alphar, double* alphai, double* beta,
                  double* vl, const f_int* ldvl, double* vr, const f_int* ldvr, double* work,
                  const f_int* lwork, f_int* info, f_len, f_len);
// alpha and beta are both complex here, so each needs 2*n doubles, and complexQuotient forms the
// ratios. rwork needs 8*n real doubles whatever lwork is. With both jobs 'N' the vector arrays are
// not referenced, but ldvl and ldvr must still be at least 1.
void FNAME(zgegv)(const char* jobvl, const char* jobvr, const f_int* n, double* a, const f_int* lda,
                  double* b, const f_int* ldb, double* alpha, double* beta, double* vl,
                  const f_int* ldvl, double* vr, const f_int* ldvr, double* work,
                  const f_int* lwork, double* rwork, f_int* info, f_len, f_len);
// n counts alpha as well as x, so x has n-1 elements. On return alpha holds the real beta and x
// the tail of v, whose leading 1 is not stored. For alpha = 3 and x = 4, beta is -5, tau is 8/5
// and v is 4/8 = 0.5.
void FNAME(zlarfg)(const f_int* n, double* alpha, double* x, const f_int* incx, double* tau);
// Applies a reflector to a matrix held in two pieces: for side 'R', c1 is one column and c2 the
// other n-1, both with stride ldc. They need not be adjacent, which compressFeedthrough relies on.
// v again omits its leading 1.
void FNAME(zlatzm)(const char* side, const f_int* m, const f_int* n, const double* v,
                   const f_int* incv, const double* tau, double* c1, double* c2, const f_int* ldc,
                   double* work, f_len);
// ilo and ihi are 1-based; the matrix must already be upper triangular outside them. The result H
// shares a with the reflectors, which lie below the first subdiagonal and need tau to be complete.
void FNAME(dgehrd)(const f_int* n, const f_int* ilo, const f_int* ihi, double* a, const f_int* lda,
                   double* tau, double* work, const f_int* lwork, f_int* info);
// Applies the Q of dgehrd without forming it; ilo and ihi must be those of the dgehrd call.
void FNAME(dormhr)(const char* side, const char* trans, const f_int* m, const f_int* n,
                   const f_int* ilo, const f_int* ihi, const double* a, const f_int* lda,
                   const double* tau, double* c, const f_int* ldc, double* work, const f_int* lwork,
                   f_int* info, f_len, f_len);
// Overwrites the reflectors in a with Q itself, so H has to be copied out first if it is still
// needed.
void FNAME(dorghr)(const f_int* n, const f_int* ilo, const f_int* ihi, double* a, const f_int* lda,
                   const double* tau, double* work, const f_int* lwork, f_int* info);
// R ends up on and above the diagonal of a, the reflectors below it, with min(m, n) factors in
// tau.
void FNAME(dgeqrf)(const f_int* m, const f_int* n, double* a, const f_int* lda, double* tau,
                   double* work, const f_int* lwork, f_int* info);
void FNAME(dormqr)(const char* side, const char* trans, const f_int* m, const f_int* n,
                   const f_int* k, const double* a, const f_int* lda, const double* tau, double* c,
                   const f_int* ldc, double* work, const f_int* lwork, f_int* info, f_len, f_len);
// Forms the first n columns of Q and requires m >= n >= k. This unblocked routine has no lwork,
// hence no size query: work needs n doubles.
void FNAME(dorg2r)(const f_int* m, const f_int* n, const f_int* k, double* a, const f_int* lda,
                   const double* tau, double* work, f_int* info);
// B must be upper triangular on entry, so a general B is first factored by QR and Q^T applied to
// A. 'I' starts q or z from the identity; 'V' multiplies the transformations onto the matrix
// passed in.
void FNAME(dgghrd)(const char* compq, const char* compz, const f_int* n, const f_int* ilo,
                   const f_int* ihi, double* a, const f_int* lda, double* b, const f_int* ldb,
                   double* q, const f_int* ldq, double* z, const f_int* ldz, f_int* info, f_len,
                   f_len);
void FNAME(zgehrd)(const f_int* n, const f_int* ilo, const f_int* ihi, double* a, const f_int* lda,
                   double* tau, double* work, const f_int* lwork, f_int* info);
// The complex counterpart of dormhr takes 'C' where the real one takes 'T'; 'T' is rejected as an
// invalid argument.
void FNAME(zunmhr)(const char* side, const char* trans, const f_int* m, const f_int* n,
                   const f_int* ilo, const f_int* ihi, const double* a, const f_int* lda,
                   const double* tau, double* c, const f_int* ldc, double* work, const f_int* lwork,
                   f_int* info, f_len, f_len);
void FNAME(zunghr)(const f_int* n, const f_int* ilo, const f_int* ihi, double* a, const f_int* lda,
                   const double* tau, double* work, const f_int* lwork, f_int* info);
void FNAME(zgeqrf)(const f_int* m, const f_int* n, double* a, const f_int* lda, double* tau,
                   double* work, const f_int* lwork, f_int* info);
void FNAME(zunmqr)(const char* side, const char* trans, const f_int* m, const f_int* n,
                   const f_int* k, const double* a, const f_int* lda, const double* tau, double* c,
                   const f_int* ldc, double* work, const f_int* lwork, f_int* info, f_len, f_len);
// As dorg2r, but tau and work are complex, so work needs 2*n doubles.
void FNAME(zung2r)(const f_int* m, const f_int* n, const f_int* k, double* a, const f_int* lda,
                   const double* tau, double* work, f_int* info);
void FNAME(zgghrd)(const char* compq, const char* compz, const f_int* n, const f_int* ilo,
                   const f_int* ihi, double* a, const f_int* lda, double* b, const f_int* ldb,
                   double* q, const f_int* ldq, double* z, const f_int* ldz, f_int* info, f_len,
                   f_len);
// Tests the diagonal first: an exact zero gives a positive info, its 1-based position, and b is
// left unsolved.
void FNAME(ztrtrs)(const char* uplo, const char* trans, const char* diag, const f_int* n,
                   const f_int* nrhs, const double* a, const f_int* lda, double* b,
                   const f_int* ldb, f_int* info, f_len, f_len, f_len);
// The cosine cs is one real double; f, g, sn and r are complex. The rotation maps (f, g) to (r,
// 0).
void FNAME(zlartg)(const double* f, const double* g, double* cs, double* sn, double* r);
// Applies a rotation in the convention of zlartg: cx becomes c*cx + s*cy and cy becomes c*cy -
// conj(s)*cx, so cs and sn can be passed on unchanged.
void FNAME(zrot)(const f_int* n, double* cx, const f_int* incx, double* cy, const f_int* incy,
                 const double* c, const double* s);
// vt receives V^H, not V. The singular values in s are real and descending, and rwork needs
// 5*min(m, n) doubles. A positive info means the iteration did not converge.
void FNAME(zgesvd)(const char* jobu, const char* jobvt, const f_int* m, const f_int* n, double* a,
                   const f_int* lda, double* s, double* u, const f_int* ldu, double* vt,
                   const f_int* ldvt, double* work, const f_int* lwork, double* rwork, f_int* info,
                   f_len, f_len);
// Solves op(A)*X + isgn*X*op(B) = scale*C for upper triangular A and B, with X overwriting C.
// scale may be below 1 to prevent overflow, so the caller has to take it into account.
void FNAME(ztrsyl)(const char* trana, const char* tranb, const f_int* isgn, const f_int* m,
                   const f_int* n, const double* a, const f_int* lda, const double* b,
                   const f_int* ldb, double* c, const f_int* ldc, double* scale, f_int* info, f_len,
                   f_len);

// ---- SLICOT ----
void FNAME(ab08nd)(const char* equil, const f_int* n, const f_int* m, const f_int* p,
                   const double* a, const f_int* lda, const double* b, const f_int* ldb,
                   const double* c, const f_int* ldc, const double* d, const f_int* ldd, f_int* nu,
                   f_int* rank, f_int* dinfz, f_int* nkror, f_int* nkrol, f_int* infz, f_int* kronr,
                   f_int* kronl, double* af, const f_int* ldaf, double* bf, const f_int* ldbf,
                   const double* tol, f_int* iwork, double* dwork, const f_int* ldwork, f_int* info,
                   f_len);
// Unlike ab08nd, which takes const system matrices and has separate outputs af and bf, this
// routine works in place: callers that still need the system must pass copies.
void FNAME(ag08bd)(const char* equil, const f_int* l, const f_int* n, const f_int* m,
                   const f_int* p, double* a, const f_int* lda, double* e, const f_int* lde,
                   double* b, const f_int* ldb, double* c, const f_int* ldc, double* d,
                   const f_int* ldd, f_int* nfz, f_int* nrank, f_int* niz, f_int* dinfz,
                   f_int* nkror, f_int* ninfe, f_int* nkrol, f_int* infz, f_int* kronr, f_int* infe,
                   f_int* kronl, const double* tol, f_int* iwork, double* dwork,
                   const f_int* ldwork, f_int* info, f_len);
// ro and sigma are read as well as written: reduceCompoundMatrix starts the first pass with (p, 0)
// and the second with (m-MU, MU). No argument is a CHARACTER, so no hidden length follows info.
void FNAME(ab8nxz)(const f_int* n, const f_int* m, const f_int* p, f_int* ro, f_int* sigma,
                   const double* svlmax, double* abcd, const f_int* ldabcd, f_int* ninfz,
                   f_int* infz, f_int* kronl, f_int* mu, f_int* nu, f_int* nkrol, const double* tol,
                   f_int* iwork, double* dwork, double* zwork, const f_int* lzwork, f_int* info);
// Balancing of the state coordinates: tb01id / tb01iz scale (A, B, C) by a diagonal
// similarity of powers of two; tg01ad computes left and right diagonal factors for
// (A, E, B, C) (powers of ten, which the module rounds to powers of two).
void FNAME(tb01id)(const char* job, const f_int* n, const f_int* m, const f_int* p, double* maxred,
                   double* a, const f_int* lda, double* b, const f_int* ldb, double* c,
                   const f_int* ldc, double* scale, f_int* info, f_len);
// maxred is input and output: it enters as a limit on the reduction and returns a norm ratio, so
// it must be set again before each call. scale is real although the matrices are complex.
void FNAME(tb01iz)(const char* job, const f_int* n, const f_int* m, const f_int* p, double* maxred,
                   double* a, const f_int* lda, double* b, const f_int* ldb, double* c,
                   const f_int* ldc, double* scale, f_int* info, f_len);
// Rows of A, E and B are scaled by lscale, columns of A, E and C by rscale.
void FNAME(tg01ad)(const char* job, const f_int* l, const f_int* n, const f_int* m, const f_int* p,
                   const double* thresh, double* a, const f_int* lda, double* e, const f_int* lde,
                   double* b, const f_int* ldb, double* c, const f_int* ldc, double* lscale,
                   double* rscale, double* dwork, f_int* info, f_len);
// SLICOT's complex driver, used by the tests and benchmarks as an independent reference.
void FNAME(ab08nz)(const char* equil, const f_int* n, const f_int* m, const f_int* p,
                   const double* a, const f_int* lda, const double* b, const f_int* ldb,
                   const double* c, const f_int* ldc, const double* d, const f_int* ldd, f_int* nu,
                   f_int* rank, f_int* dinfz, f_int* nkror, f_int* nkrol, f_int* infz, f_int* kronr,
                   f_int* kronl, double* af, const f_int* ldaf, double* bf, const f_int* ldbf,
                   const double* tol, f_int* iwork, double* dwork, double* zwork,
                   const f_int* lzwork, f_int* info, f_len);

}  // extern "C"
