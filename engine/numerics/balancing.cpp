#include "balancing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "library_calls.h"
#include "workspace.h"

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

namespace {

// A zero-filled work copy of count doubles.
double* trialCopy(const double* x, std::size_t count) {
  double* copy = allocDoubles(count);
  if (count) std::memcpy(copy, x, count * sizeof(double));
  return copy;
}

void copyBack(double* dst, const double* src, std::size_t count) {
  if (count) std::memcpy(dst, src, count * sizeof(double));
}

// tb01id or tb01iz on trial copies of (A, B, C); doublesPerEntry is 1 (real) or 2
// (interleaved complex).
template <class Balance>
bool balanceOnTrial(f_int n, f_int m, f_int p, double* a, double* b, double* c,
                    std::size_t doublesPerEntry, Balance balance) {
  if (n == 0) return false;
  const std::size_t nn = doublesPerEntry * n * static_cast<std::size_t>(n),
                    nm = doublesPerEntry * n * static_cast<std::size_t>(m),
                    pn = doublesPerEntry * p * static_cast<std::size_t>(n);
  double* ta = trialCopy(a, nn);
  double* tb = trialCopy(b, nm);
  double* tc = trialCopy(c, pn);
  double* scale = allocDoubles(static_cast<std::size_t>(n));
  double maxred = 0.0;  // the routine's default bound on the reduction per step
  const f_int info =
      balance('C', n, m, p, &maxred, ta, n, tb, std::max(1, n), tc, std::max(1, p), scale);
  const bool adopt = info == 0 && maxred > kStateBalanceGain;
  if (adopt) {
    copyBack(a, ta, nn);
    copyBack(b, tb, nm);
    copyBack(c, tc, pn);
  }
  haFree(ta);
  haFree(tb);
  haFree(tc);
  haFree(scale);
  return adopt;
}

// The nearest power of two to x > 0 (x itself rounded in the binary exponent).
double nearestPowerOfTwo(double x) {
  if (!(x > 0.0) || !std::isfinite(x)) return 1.0;
  return std::exp2(std::nearbyint(std::log2(x)));
}

// How unevenly the state rows and columns of the descriptor pencil [A - sE, B; C, 0]
// are scaled: (largest / smallest nonzero row sum) x (largest / smallest nonzero column
// sum), row i summing |A(i,:)| + |E(i,:)| + |B(i,:)|, column j |A(:,j)| + |E(:,j)| +
// |C(:,j)|. Independent of a common factor, 1 for a perfectly even pencil.
double descriptorSpread(f_int n, f_int m, f_int p, const double* a, const double* e,
                        const double* b, const double* c) {
  std::vector<double> rows(static_cast<std::size_t>(n), 0.0),
      cols(static_cast<std::size_t>(n), 0.0);
  for (f_int j = 0; j < n; ++j)
    for (f_int i = 0; i < n; ++i) {
      const double x = std::fabs(a[at(i, j, n)]) + std::fabs(e[at(i, j, n)]);
      rows[i] += x;
      cols[j] += x;
    }
  for (f_int j = 0; j < m; ++j)
    for (f_int i = 0; i < n; ++i) rows[i] += std::fabs(b[at(i, j, n)]);
  for (f_int j = 0; j < n; ++j)
    for (f_int i = 0; i < p; ++i) cols[j] += std::fabs(c[at(i, j, p)]);
  auto ratio = [](const std::vector<double>& x) {
    double lo = INFINITY, hi = 0.0;
    for (double v : x)
      if (v > 0.0) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    return hi > 0.0 ? hi / lo : 1.0;
  };
  return ratio(rows) * ratio(cols);
}

}  // namespace

bool balanceStateCoordinates(f_int n, f_int m, f_int p, double* a, double* b, double* c) {
  return balanceOnTrial(n, m, p, a, b, c, 1, slicot::tb01id);
}

bool balanceComplexStateCoordinates(f_int n, f_int m, f_int p, double* a, double* b, double* c) {
  return balanceOnTrial(n, m, p, a, b, c, 2, slicot::tb01iz);
}

bool balanceDescriptorCoordinates(f_int n, f_int m, f_int p, double* a, double* e, double* b,
                                  double* c) {
  if (n == 0) return false;
  const std::size_t nn = static_cast<std::size_t>(n) * n, nm = static_cast<std::size_t>(n) * m,
                    pn = static_cast<std::size_t>(p) * n;
  double* ta = trialCopy(a, nn);
  double* te = trialCopy(e, nn);
  double* tb = trialCopy(b, nm);
  double* tc = trialCopy(c, pn);
  double* left = allocDoubles(static_cast<std::size_t>(n));
  double* right = allocDoubles(static_cast<std::size_t>(n));
  double* work = allocDoubles(6 * static_cast<std::size_t>(n));
  const f_int info = slicot::tg01ad('A', n, n, m, p, 0.0, ta, n, te, n, tb, std::max(1, n), tc,
                                    std::max(1, p), left, right, work);
  bool adopt = false;
  if (info == 0) {
    // The routine's factors are powers of ten: the scaling is redone from the originals
    // with the nearest powers of two, which change no digit of any entry.
    for (f_int i = 0; i < n; ++i) {
      left[i] = nearestPowerOfTwo(left[i]);
      right[i] = nearestPowerOfTwo(right[i]);
    }
    for (f_int j = 0; j < n; ++j)
      for (f_int i = 0; i < n; ++i) {
        ta[at(i, j, n)] = a[at(i, j, n)] * left[i] * right[j];
        te[at(i, j, n)] = e[at(i, j, n)] * left[i] * right[j];
      }
    for (f_int j = 0; j < m; ++j)
      for (f_int i = 0; i < n; ++i) tb[at(i, j, n)] = b[at(i, j, n)] * left[i];
    for (f_int j = 0; j < n; ++j)
      for (f_int i = 0; i < p; ++i) tc[at(i, j, p)] = c[at(i, j, p)] * right[j];
    adopt = descriptorSpread(n, m, p, a, e, b, c) >
            kStateBalanceGain * descriptorSpread(n, m, p, ta, te, tb, tc);
    if (adopt) {
      copyBack(a, ta, nn);
      copyBack(e, te, nn);
      copyBack(b, tb, nm);
      copyBack(c, tc, pn);
    }
  }
  haFree(ta);
  haFree(te);
  haFree(tb);
  haFree(tc);
  haFree(left);
  haFree(right);
  haFree(work);
  return adopt;
}
