// Workspace queries of the blocked LAPACK and SLICOT routines and the module's
// zero-filled host blocks.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "fortran.h"
#include "host_api.h"

// Runs a routine's workspace query: query(work, lwork) is called once with lwork = -1
// and a one-element scratch (one complex element, so that complex routines fit too),
// and the length the routine stores in the first double (the real part for complex
// routines) is returned truncated toward zero. The query's status is not examined.
// A length below minimum (the least the routine documents, at least 1), or one that is
// not a number, is returned as minimum: a routine that computes its optimal length in
// 32-bit arithmetic can answer a wrapped-around value for large orders, and the call
// that follows must still receive a legal length. One beyond the 32-bit range is
// returned as the largest 32-bit length.
template <class Query>
f_int queryWorkspace(f_int minimum, Query&& query) {
  double scratch[2] = {0.0, 0.0};
  const f_int lwork = -1;
  query(scratch, lwork);
  const double length = std::trunc(scratch[0]);
  if (minimum < 1) minimum = 1;
  if (!(length >= static_cast<double>(minimum))) return minimum;
  if (length >= static_cast<double>(std::numeric_limits<f_int>::max()))
    return std::numeric_limits<f_int>::max();
  return static_cast<f_int>(length);
}

template <class Query>
f_int queryWorkspace(Query&& query) {
  return queryWorkspace(1, std::forward<Query>(query));
}

// A zero-filled host block of count doubles (count computed in size_t by the caller).
inline double* allocDoubles(std::size_t count) {
  return static_cast<double*>(haCalloc(count, sizeof(double)));
}

// A zero-filled host block of count 32-bit integers.
inline f_int* allocInts(std::size_t count) {
  return static_cast<f_int*>(haCalloc(count, sizeof(f_int)));
}

// Column-major element offset (i, j) with leading dimension ld, in size_t.
inline std::size_t at(std::size_t i, std::size_t j, std::size_t ld) { return i + j * ld; }
