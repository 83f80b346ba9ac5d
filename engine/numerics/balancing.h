// Balance factors for B, C and D that bring the blocks of the system matrix
// [A B; C D] to a size comparable with A while leaving the invariant zeros unchanged.
#pragma once

#include <cstddef>

#include "fortran.h"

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

// The scale a / normE applied to E (normE > 0): the ratio itself when it is a normal
// double, otherwise the nearest power of two within 2^±1000, so that the scale stays
// finite and positive (a subnormal normE beside a large a would overflow it).
double computeDescriptorScale(double a, double normE);

// Uniform scaling of the whole system: (kA, kB, kC, kD[, E]) has the zeros k*z and the
// rank of (A, B, C, D[, E]), but the balancing measures A against 1 (a = max|A| + 1)
// and the reductions decide ranks against absolute magnitudes, so far from 1 a common
// factor changes the answer. The zeros' scale is A's (B and C are balanced against it
// anyway), so a system whose largest entry of A (or, when A is zero, of A, B, C and D)
// lies outside [2^kPrescaleLow, 2^kPrescaleHigh] is first divided by the power of two
// 2^e that brings that entry into [0.5, 1), exact in binary arithmetic but for entries
// it makes subnormal, and its zeros are multiplied by 2^e at the end. e is kept within
// kPrescaleReach binary orders of every nonzero block's largest entry, so that no block
// overflows or vanishes. Inside the range nothing is scaled: ordinary inputs keep their
// results to the last bit. (Largest entry here: largest real or imaginary part.)
constexpr int kPrescaleLow = -32;
constexpr int kPrescaleHigh = 32;
constexpr int kPrescaleReach = 600;

// The exponent e for a system whose blocks A, B, C, D have the largest entries
// normA ... normD (each >= 0 and finite): 0 when nothing is to be scaled.
int prescaleExponent(double normA, double normB, double normC, double normD);

// Divides the work copies of A, B, C and D, each given with its length in doubles, by
// 2^e for the e of prescaleExponent of their largest entries (largest real or imaginary
// part for the interleaved complex copies: finite for finite entries, where a modulus may
// overflow) and returns e; 0 when nothing was scaled.
int prescaleCopies(double* aCopy, std::size_t aDoubles, double* bCopy, std::size_t bDoubles,
                   double* cCopy, std::size_t cDoubles, double* dCopy, std::size_t dDoubles);

// x[k] := x[k] * 2^exponent for count doubles (std::ldexp, exact unless the result
// leaves the normal range); the zeros of a prescaled system are scaled back with it.
void scaleByPowerOfTwo(double* x, std::size_t count, int exponent);

// State-coordinate balancing (balanceSystemCopies). A system whose state coordinates are badly scaled (a
// companion form with large coefficients, a similarity of large condition) loses
// digits in the reduction; a diagonal change of the state coordinates by powers of two,
// (D^-1 A D, D^-1 B, C D), leaves its zeros unchanged and exact. SLICOT's tb01id (real)
// and tb01iz (complex) compute D from A and C (option 'C'; B takes the same
// transformation without steering it); the balanced system is taken only when it
// reduces the 1-norm of [A; C] by more than kStateBalanceGain, so that well-scaled
// systems keep their results to the last bit. A real system whose norm no diagonal
// similarity could reduce by that much (at most kStateBalanceGain / 2 times the largest
// sqrt(|a_ij| |a_ji|), a lower bound of every balanced norm) is not given to tb01id at
// all: the same decision, without the routine's sweeps. Measured on random dense systems
// (standard normal entries): a reduction of at most 13 at n = 2 (0.3 % above 8), at most
// 4.8 at n = 3, 1.5 at n = 5, none beyond; on the companion forms of
// (s-1)...(s-(k-1)) / (s+1)...(s+k): 5.7 (k = 4), 58 (6), 900 (8), 3.4e4 (10),
// 4.1e5 (12). Option 'C' against the others on a set of 420 systems with known zeros
// (bench/known_answers.sh): 98.3 % passed with 'C', 98.1 % with 'B', 96.4 % with 'A'
// (all of [A B; C 0], where large numerator coefficients hold the scaling back); 'N'
// (A alone) passed as many but lost a zero of a badly scaled random system at tol 1e-10.
constexpr double kStateBalanceGain = 32.0;

// The routines the balancing calls, by address: the module passes its own, the check
// of computed zeros those of the process it runs in.
struct BalanceRoutines {
  decltype(&FNAME(dlange)) dlange;
  decltype(&FNAME(zlange)) zlange;
  decltype(&FNAME(tb01id)) tb01id;
  decltype(&FNAME(tb01iz)) tb01iz;
  decltype(&FNAME(tg01ad)) tg01ad;
};

// Work copies of a system, column-major with leading dimensions n, n, p, p and n; real,
// or interleaved complex; e null for a standard system. aGiven (or null): for a real
// standard system, the A that a is a copy of, which lets the state balancing try its
// factors on a itself (balanceSystemCopies).
struct SystemCopies {
  f_int n, m, p;
  bool complex;
  double *a, *b, *c, *d, *e;
  const double* aGiven = nullptr;
};

struct CoordinateChange {
  int exponent = 0;            // the system was divided by 2^exponent (prescaleCopies)
  double aBound = 1.0;         // max |A| + 1 of the balanced A
  bool statesBalanced = false;
};

// The doubles of work balanceSystemCopies needs (aGiven: the copies will name the A
// they were made from, SystemCopies::aGiven).
std::size_t balanceWorkDoubles(f_int n, f_int m, f_int p, bool complex, bool descriptor,
                               bool aGiven = false);

// Everything the module does to a system's copies before the reduction, in place: the
// prescaling (prescaleCopies); B, C and D balanced against A (computeBalanceFactors with
// a = max |A| + 1); then, where the state coordinates are badly scaled, (A, B, C[, E])
// scaled by diagonal factors and B, C, D balanced once more against the new A. Standard
// systems: tb01id (real) or tb01iz (complex) with option 'C', A := Dl A Dr, B := Dl B,
// C := C Dr with Dr = D, Dl = D^-1, taken when the routine reduces ||[A; C]||_1 by more
// than kStateBalanceGain. Real descriptor systems: tg01ad's left and right factors (Dl A Dr,
// Dl E Dr, Dl B, C Dr), each rounded to the nearest power of two so that the scaling is
// exact, taken when they make the spread of the pencil's state row and column sums
// (largest over smallest nonzero row sum times the same for the columns, rows and
// columns of [A - sE, B; C, 0] summed over |A| + |E| and B or C) smaller by more than
// kStateBalanceGain; complex descriptor systems keep their state coordinates. left and
// right (n each, or null) receive Dl and Dr (ones when the states were not balanced).
// With s.aGiven (real standard systems) the factors are tried on a itself, which is made
// again from aGiven when they are not taken: the same copies to the last bit, without
// an n x n trial copy in the work.
CoordinateChange balanceSystemCopies(const BalanceRoutines& routines, const SystemCopies& s,
                                     double* work, double* left, double* right);
