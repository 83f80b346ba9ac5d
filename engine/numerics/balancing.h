// Balance factors for B, C and D that bring the blocks of the system matrix
// [A B; C D] to a size comparable with A while leaving the invariant zeros unchanged.
#pragma once

#include <cstddef>

struct BalanceFactors {
  double scaleB;
  double scaleC;
  double scaleD;
};

// a = max |A(i,j)| + 1 (so a >= 1); b, c, d = max |entry| of B, C, D (>= 0, finite).
// With b, c > 0 the factors are g*l, g/l and g*g, where l = sqrt(c/b) and g is the
// positive root of d*g^2 + sqrt(b*c)*g - a = 0, so that the scaled B and C have the
// norm g*sqrt(bc) and the two blocks of each row and column sum to a; otherwise each
// nonzero block is scaled to norm a on its own and a zero block keeps the factor 1.
// Every factor is finite and positive for every finite input.
void computeBalanceFactors(double* scaleB, double* scaleC, double* scaleD, double a, double b,
                           double c, double d);

// Computes the factors from a and the norms b, c, d and scales the work copies of B, C
// and D with dscal, each given with its length in doubles (twice the element count
// for the interleaved complex copies, whose real and imaginary parts scale alike).
void balanceCopies(double a, double b, double c, double d, double* bCopy, std::size_t bDoubles,
                   double* cCopy, std::size_t cDoubles, double* dCopy, std::size_t dDoubles);

// The scale a / normE applied to E (normE > 0): the ratio itself when it is a normal
// double, otherwise the nearest power of two within 2^±1000, so that the scale stays
// finite and positive (a subnormal normE beside a large a would overflow it).
double computeDescriptorScale(double a, double normE);
