// Steps shared by the real and the complex Hessenberg reduction.
#pragma once

#include <cstddef>
#include <cstring>

#include "fortran.h"
#include "workspace.h"

// Raises "vantor:UnexpectedFailure", "Reduction to Hessenberg form failed.".
[[noreturn]] void hessenbergFailed();

// Raises the reduction's failure when a status is nonzero.
inline void checkHessenbergStatus(f_int info) {
  if (info != 0) hessenbergFailed();
}

// Raises the reduction's failure when the arguments break its limits, before anything
// is read, allocated or handed to LAPACK: n < 1 (n is the leading dimension of A, E
// and B, and LAPACK refuses leading dimensions below 1), a negative m or p, p < 1
// when C is transformed (its leading dimension), m != n when the left factor is
// formed (the descriptor branch's product spans m columns of the n x n output), a
// missing array, or missing scalars in the descriptor branch (dgemm/zgemm read them).
// LAPACK is never asked to judge these itself: its error handler may end the process.
void refuseBrokenHessenbergLimits(const double* a, const double* e, f_int n, bool applyToB,
                                  const double* bOrLeft, f_int m, bool applyToC,
                                  const double* cOrRight, f_int p, const double* beta,
                                  const double* alpha);

// Runs a blocked routine with its optimal workspace: call(work, lwork) is made once as
// the workspace query (lwork = -1) and once with a fresh zero-filled array of the
// queried length (in elements of doublesPerElement doubles: 1 real, 2 complex), which
// is released right after the call, before the caller looks at the status.
template <class Call>
void callWithOptimalWorkspace(std::size_t doublesPerElement, Call&& call) {
  const f_int lwork = queryWorkspace(call);
  double* work = allocDoubles(doublesPerElement * static_cast<std::size_t>(lwork));
  call(work, lwork);
  haFree(work);
}

// Copies count doubles (count may be 0).
inline void copyDoubles(double* dst, const double* src, std::size_t count) {
  if (count) std::memcpy(dst, src, count * sizeof(double));
}
