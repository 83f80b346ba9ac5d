// SLICOT's documented example systems, written column-major.
#pragma once

#include "support.h"

namespace testing_support {

// AB08ND's example: n = 6, m = 2, p = 3; finite zeros 2 and -1, normal rank 2.
inline void slicotStandardExample(RMat* a, RMat* b, RMat* c, RMat* d) {
  *a = RMat(6, 6);
  const double diag[6] = {1, 1, 3, -4, -1, 3};
  for (int i = 0; i < 6; ++i) (*a)(i, i) = diag[i];
  *b = RMat(6, 2);
  const double brows[6][2] = {{0, -1}, {-1, 0}, {1, -1}, {0, 0}, {0, 1}, {-1, -1}};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 2; ++j) (*b)(i, j) = brows[i][j];
  *c = RMat(3, 6);
  const double crows[3][6] = {{1, 0, 0, 1, 0, 0}, {0, 1, 0, 1, 0, 1}, {0, 0, 1, 0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 6; ++j) (*c)(i, j) = crows[i][j];
  *d = RMat(3, 2);
}

// AG08BD's example: n = 9, m = 3, p = 3, E = I with the A given; one finite zero 1,
// normal rank of the transfer matrix 2.
inline void slicotDescriptorExample(RMat* a, RMat* e, RMat* b, RMat* c, RMat* d) {
  *a = identity<double>(9);
  *e = RMat(9, 9);
  const int ones[][2] = {{1, 0}, {2, 1}, {4, 3}, {5, 4}, {7, 6}, {8, 7}};
  for (auto& ij : ones) (*e)(ij[0], ij[1]) = 1.0;
  *b = RMat(9, 3);
  (*b)(0, 0) = -1;
  (*b)(3, 1) = -1;
  (*b)(6, 2) = -1;
  *c = RMat(3, 9);
  const double crows[3][9] = {
      {0, 1, 1, 0, 3, 4, 0, 0, 2}, {0, 1, 0, 0, 4, 0, 0, 2, 0}, {0, 0, 1, 0, -1, 4, 0, -2, 2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 9; ++j) (*c)(i, j) = crows[i][j];
  *d = RMat(3, 3);
  const double drows[3][3] = {{1, 2, -2}, {0, -1, -2}, {0, 0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) (*d)(i, j) = drows[i][j];
}

}  // namespace testing_support
