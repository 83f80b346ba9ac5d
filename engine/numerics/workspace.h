// Workspace queries of the blocked LAPACK and SLICOT routines and the module's
// zero-filled host blocks.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

#include "fortran.h"
#include "host_api.h"

// The length a workspace query left in its scratch, truncated toward zero: the first
// double (the real part of the first element for complex routines) or the first
// integer. A length below minimum (the least the routine documents, at least 1), or
// one that is not a number, is returned as minimum: a routine that computes its optimal
// length in 32-bit arithmetic can answer a wrapped-around value for large orders, and
// the call that follows must still receive a legal length. One beyond the 32-bit range
// is returned as the largest 32-bit length.
inline f_int queriedLength(double stored, f_int minimum) {
  const double length = std::trunc(stored);
  if (minimum < 1) minimum = 1;
  if (!(length >= static_cast<double>(minimum))) return minimum;
  if (length >= static_cast<double>(std::numeric_limits<f_int>::max()))
    return std::numeric_limits<f_int>::max();
  return static_cast<f_int>(length);
}
inline f_int queriedLength(f_int stored, f_int minimum) {
  if (minimum < 1) minimum = 1;
  return stored < minimum ? minimum : stored;
}

// Runs a routine's workspace query: query(work, lwork) is called once with lwork = -1
// and a zero scratch of one element (one complex element for double scratch, so that
// complex routines fit too), and the length the routine stores there is returned as
// queriedLength gives it. The query's status is not examined. Scratch is double (real
// and complex routines) or f_int (integer workspaces).
template <class Scratch = double, class Query>
f_int queryWorkspace(f_int minimum, Query&& query) {
  Scratch scratch[2] = {Scratch(0), Scratch(0)};
  const f_int lwork = -1;
  query(scratch, lwork);
  return queriedLength(scratch[0], minimum);
}

// A zero-filled host block of count doubles (count computed in size_t by the caller).
inline double* allocDoubles(std::size_t count) {
  return static_cast<double*>(haCalloc(count, sizeof(double)));
}

// A zero-filled host block of count 32-bit integers.
inline f_int* allocInts(std::size_t count) {
  return static_cast<f_int*>(haCalloc(count, sizeof(f_int)));
}

// The workspace protocol of the blocked LAPACK and SLICOT routines: query(work, lwork)
// runs the routine's workspace query, then a zero-filled host block of the queried
// length, never below minimum (elements of doublesPerElement doubles: 1 real,
// 2 complex), is handed to body(work, lwork), which makes the real call or calls, and
// is released right after, before the caller looks at any status. A host error raised
// inside body leaves the block to the host.
template <class Query, class Body>
void withOptimalWorkspace(std::size_t doublesPerElement, f_int minimum, Query&& query,
                          Body&& body) {
  const f_int lwork = queryWorkspace(minimum, query);
  double* work = allocDoubles(doublesPerElement * static_cast<std::size_t>(lwork));
  body(work, lwork);
  haFree(work);
}

// withOptimalWorkspace for a routine whose query is the same call with lwork = -1:
// call(work, lwork) is made once as the query and once with the work block. Without a
// minimum, the least length is 1.
template <class Call>
void callWithOptimalWorkspace(std::size_t doublesPerElement, f_int minimum, Call&& call) {
  withOptimalWorkspace(doublesPerElement, minimum, call, call);
}
template <class Call>
void callWithOptimalWorkspace(std::size_t doublesPerElement, Call&& call) {
  withOptimalWorkspace(doublesPerElement, 1, call, call);
}

// The same protocol for an integer workspace whose query leaves its length in the
// first integer.
template <class Call>
void callWithOptimalIntegerWorkspace(f_int minimum, Call&& call) {
  const f_int length = queryWorkspace<f_int>(minimum, call);
  f_int* work = allocInts(static_cast<std::size_t>(length));
  call(work, length);
  haFree(work);
}

// Column-major element offset (i, j) with leading dimension ld, in size_t.
inline std::size_t at(std::size_t i, std::size_t j, std::size_t ld) { return i + j * ld; }
