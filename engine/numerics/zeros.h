// The zeros request as the gateway hands it to the computation paths.
#pragma once

#include "fortran.h"
#include "host_api.h"

// The validated request.
struct StateSpaceInput {
  const haArray* A;
  const haArray* B;
  const haArray* C;
  const haArray* D;
  const haArray* E;  // empty for a standard system
  double tol;        // in [0, 1]
  f_int n;           // states: rows of A
  f_int m;           // inputs: columns of B
  f_int p;           // outputs: rows of C
  bool descriptor;   // E not empty
  bool complex;      // one of A ... E is complex
};

// The work arrays of a path: the copies of the system and the two pencil matrices,
// allocated by the path and released by it with releasePathArrays before it returns.
struct PathArrays {
  double* aCopy = nullptr;
  double* bCopy = nullptr;
  double* cCopy = nullptr;
  double* dCopy = nullptr;
  double* eCopy = nullptr;
  double* pencilMatrixA = nullptr;
  double* pencilMatrixB = nullptr;
};

// Releases the arrays that are set.
inline void releasePathArrays(const PathArrays& w) {
  for (double* x : {w.aCopy, w.bCopy, w.cCopy, w.dCopy, w.eCopy, w.pencilMatrixA, w.pencilMatrixB})
    if (x) haFree(x);
}

// The real path (standard or descriptor): stores the zeros in *zerosOut as a complex
// column and the rank count in *rankCount. integerWork is the caller's.
void computeRealZeros(const StateSpaceInput& in, f_int* integerWork, haArray** zerosOut,
                      f_int* rankCount);

// The complex path (standard systems only): as computeRealZeros.
void computeComplexZeros(const StateSpaceInput& in, f_int* integerWork, haArray** zerosOut,
                         f_int* rankCount);
