#include "balancing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "library_calls.h"

namespace {

// Factors are used as given when they are normal doubles; otherwise (the closed form
// overflowed or underflowed somewhere) they are recomputed from the logarithms of the
// norms, which are always finite, and kept within 2^±kMaxExponent so that the factor
// of D, a product of two such factors, is a normal double as well.
constexpr double kMaxExponent = 1000.0;

bool isNormalPositive(double x) { return x >= DBL_MIN && x <= DBL_MAX; }

// log2(2^x + 2^y) without forming either power.
double log2Sum(double x, double y) {
  const double hi = std::max(x, y), lo = std::min(x, y);
  if (lo == -INFINITY) return hi;
  return hi + std::log2(1.0 + std::exp2(lo - hi));
}

// The coupled factors (b, c > 0) in the logarithmic domain: log2 of g*l and g/l with
// l = sqrt(c/b) and g = 2a / (sqrt(bc) + sqrt(4ad + bc)).
void coupledFactorsFromLogs(double* scaleB, double* scaleC, double a, double b, double c,
                            double d) {
  const double la = std::log2(a), lb = std::log2(b), lc = std::log2(c);
  const double logL = 0.5 * (lc - lb);
  const double logRootS = 0.5 * (lb + lc);
  const double logS = lb + lc;
  const double log4ad = d > 0.0 ? 2.0 + la + std::log2(d) : -INFINITY;
  const double logRootSum = 0.5 * log2Sum(log4ad, logS);
  const double logG = 1.0 + la - log2Sum(logRootS, logRootSum);
  // Keep each factor within range and, when D is not zero, also the sum of their
  // exponents (the factor of D).
  const double x = std::clamp(logG + logL, -kMaxExponent, kMaxExponent);
  const double y = d > 0.0 ? std::clamp(logG - logL, std::max(-kMaxExponent, -kMaxExponent - x),
                                        std::min(kMaxExponent, kMaxExponent - x))
                           : std::clamp(logG - logL, -kMaxExponent, kMaxExponent);
  *scaleB = std::exp2(x);
  *scaleC = std::exp2(y);
}

// a / x for x > 0, kept a normal double.
double safeRatio(double a, double x) {
  const double r = a / x;
  if (isNormalPositive(r)) return r;
  return std::exp2(std::clamp(std::log2(a) - std::log2(x), -kMaxExponent, kMaxExponent));
}

}  // namespace

void computeBalanceFactors(double* scaleB, double* scaleC, double* scaleD, double a, double b,
                           double c, double d) {
  if (b > 0.0 && c > 0.0) {
    const double l = std::sqrt(c / b);
    const double s = b * c;
    const double g = 2.0 * a / (std::sqrt(s) + std::sqrt(4.0 * a * d + s));
    *scaleB = g * l;
    *scaleC = g / l;
    *scaleD = g * g;
    if (isNormalPositive(*scaleB) && isNormalPositive(*scaleC) && isNormalPositive(*scaleD)) return;
    // Only the product relation scaleD = scaleB * scaleC matters for the zeros.
    coupledFactorsFromLogs(scaleB, scaleC, a, b, c, d);
    // A zero D is left zero by any factor; 1 keeps it from meeting an overflowed product.
    *scaleD = d > 0.0 ? *scaleB * *scaleC : 1.0;
    return;
  }
  *scaleB = b > 0.0 ? safeRatio(a, b) : 1.0;
  *scaleC = c > 0.0 ? safeRatio(a, c) : 1.0;
  *scaleD = d > 0.0 ? safeRatio(a, d) : 1.0;
}

void balanceCopies(double a, double b, double c, double d, double* bCopy, std::size_t bDoubles,
                   double* cCopy, std::size_t cDoubles, double* dCopy, std::size_t dDoubles) {
  BalanceFactors f;
  computeBalanceFactors(&f.scaleB, &f.scaleC, &f.scaleD, a, b, c, d);
  const f_int one = 1;
  const f_int nb = static_cast<f_int>(bDoubles), nc = static_cast<f_int>(cDoubles),
              nd = static_cast<f_int>(dDoubles);
  blas::dscal(nb, f.scaleB, bCopy, one);
  blas::dscal(nc, f.scaleC, cCopy, one);
  blas::dscal(nd, f.scaleD, dCopy, one);
}

double computeDescriptorScale(double a, double normE) { return safeRatio(a, normE); }

int prescaleCopies(double* aCopy, std::size_t aDoubles, double* bCopy, std::size_t bDoubles,
                   double* cCopy, std::size_t cDoubles, double* dCopy, std::size_t dDoubles) {
  auto largest = [](const double* x, std::size_t count) {
    double m = 0.0;
    for (std::size_t k = 0; k < count; ++k) m = std::max(m, std::fabs(x[k]));
    return m;
  };
  const int exponent = prescaleExponent(largest(aCopy, aDoubles), largest(bCopy, bDoubles),
                                        largest(cCopy, cDoubles), largest(dCopy, dDoubles));
  if (exponent != 0) {
    scaleByPowerOfTwo(aCopy, aDoubles, -exponent);
    scaleByPowerOfTwo(bCopy, bDoubles, -exponent);
    scaleByPowerOfTwo(cCopy, cDoubles, -exponent);
    scaleByPowerOfTwo(dCopy, dDoubles, -exponent);
  }
  return exponent;
}
