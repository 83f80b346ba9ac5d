// The balancing rule, in a unit that links no library: the routines it calls (dlange,
// zlange, tb01id, tb01iz, tg01ad) come by address, so that the module runs it with its
// own and the check of computed zeros with those it finds in the process, and both take
// the same decision with the same factors.
#include "balancing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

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

std::size_t entries(f_int rows, f_int cols) {
  return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
}

// The largest modulus of a rows x cols block (interleaved when complex).
double largestModulus(const BalanceRoutines& r, bool complex, f_int rows, f_int cols,
                      const double* x) {
  const char norm = 'M';
  return complex ? r.zlange(&norm, &rows, &cols, x, &rows, nullptr, 1)
                 : r.dlange(&norm, &rows, &cols, x, &rows, nullptr, 1);
}

void multiply(double factor, double* x, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) x[k] *= factor;
}

// B, C and D balanced against A (computeBalanceFactors); returns a = max |A| + 1.
double balanceBlocks(const BalanceRoutines& r, const SystemCopies& s) {
  const std::size_t k = s.complex ? 2 : 1;
  const double a = largestModulus(r, s.complex, s.n, s.n, s.a) + 1.0;
  BalanceFactors f;
  computeBalanceFactors(&f.scaleB, &f.scaleC, &f.scaleD, a,
                        largestModulus(r, s.complex, s.n, s.m, s.b),
                        largestModulus(r, s.complex, s.p, s.n, s.c),
                        largestModulus(r, s.complex, s.p, s.m, s.d));
  multiply(f.scaleB, s.b, k * entries(s.n, s.m));
  multiply(f.scaleC, s.c, k * entries(s.p, s.n));
  multiply(f.scaleD, s.d, k * entries(s.p, s.m));
  return a;
}

void copyInto(double* dst, const double* src, std::size_t count) {
  if (count) std::memcpy(dst, src, count * sizeof(double));
}

// Whether no diagonal similarity can reduce ||[A; C]||_1 of a real standard system by
// as much as kStateBalanceGain, so that tb01id need not be tried: column j of D^-1 A D
// holds |a_ij| d_j / d_i and column i holds |a_ji| d_i / d_j, so the balanced norm is at
// least sqrt(|a_ij| |a_ji|) for every i, j (the diagonal included) whatever D is. When
// the norm is at most half the gain times the largest of those, the routine's ratio
// cannot exceed the gain (the half covers the rounding of both norms). A product is
// used only where it is finite and far from underflow, so that the balanced entries it
// comes from are scaled exactly.
//
// aBound is at least the largest |a_ij|: where its square falls short of what a pair
// would need (a large random system), no pair is looked at.
bool balancingCannotGain(f_int n, f_int p, const double* a, const double* c, double aBound) {
  double norm = 0.0;
  for (f_int j = 0; j < n; ++j) {
    double column = 0.0;
    for (f_int i = 0; i < n; ++i) column += std::fabs(a[at(i, j, n)]);
    for (f_int i = 0; i < p; ++i) column += std::fabs(c[at(i, j, p)]);
    norm = std::max(norm, column);
  }
  const double half = 0.5 * kStateBalanceGain;
  // Some |a_ij| |a_ji| of at least (norm / half)^2 decides it; in a well-scaled system
  // one of the first pairs does.
  const double needed = std::max(0x1p-1000, (norm / half) * (norm / half));
  if (!(needed <= DBL_MAX) || aBound * aBound < needed) return false;
  for (f_int j = 0; j < n; ++j)
    for (f_int i = 0; i <= j; ++i) {
      const double product = std::fabs(a[at(i, j, n)]) * std::fabs(a[at(j, i, n)]);
      if (product >= needed && product <= DBL_MAX) return true;
    }
  return false;
}

// tb01id or tb01iz (option 'C') on trial copies of (A, B, C); adopted when the routine
// reduced ||[A; C]||_1 by more than kStateBalanceGain. The factors: A := Dl A Dr,
// B := Dl B, C := C Dr with Dr = diag(scale), Dl its inverse. With s.aGiven the trial
// scales A where it is and, when not adopted, A is made again from aGiven as the
// prescaling made it (2^-exponent times it): an n x n trial copy would be as many
// fresh pages again as A itself, for a large system the larger cost of the two.
bool balanceStandard(const BalanceRoutines& r, const SystemCopies& s, int exponent, double aBound,
                     double* work, double* left, double* right) {
  const f_int n = s.n, m = s.m, p = s.p;
  const std::size_t k = s.complex ? 2 : 1, nn = k * entries(n, n), nm = k * entries(n, m),
                    pn = k * entries(p, n);
  if (!s.complex && balancingCannotGain(n, p, s.a, s.c, aBound)) return false;
  const bool inPlace = s.aGiven != nullptr && !s.complex;
  double* ta = inPlace ? s.a : work;
  double* tb = inPlace ? work : ta + nn;
  double* tc = tb + nm;
  double* scale = tc + pn;
  if (!inPlace) copyInto(ta, s.a, nn);
  copyInto(tb, s.b, nm);
  copyInto(tc, s.c, pn);
  const char job = 'C';
  const f_int ldb = std::max(1, n), ldc = std::max(1, p);
  double maxred = 0.0;  // the routine's default bound on the reduction per step
  f_int info = 0;
  (s.complex ? r.tb01iz : r.tb01id)(&job, &n, &m, &p, &maxred, ta, &n, tb, &ldb, tc, &ldc, scale,
                                     &info, 1);
  if (!(info == 0 && maxred > kStateBalanceGain)) {
    if (inPlace) {
      copyInto(s.a, s.aGiven, nn);
      if (exponent != 0) scaleByPowerOfTwo(s.a, nn, -exponent);
    }
    return false;
  }
  if (!inPlace) copyInto(s.a, ta, nn);
  copyInto(s.b, tb, nm);
  copyInto(s.c, tc, pn);
  for (f_int i = 0; i < n; ++i) {
    if (left) left[i] = 1.0 / scale[i];
    if (right) right[i] = scale[i];
  }
  return true;
}

// The nearest power of two to x > 0 (x itself rounded in the binary exponent).
double nearestPowerOfTwo(double x) {
  if (!(x > 0.0) || !std::isfinite(x)) return 1.0;
  return std::exp2(std::nearbyint(std::log2(x)));
}

// How unevenly the state rows and columns of the descriptor pencil [A - sE, B; C, 0]
// are scaled: (largest / smallest nonzero row sum) x (largest / smallest nonzero column
// sum), row i summing |A(i,:)| + |E(i,:)| + |B(i,:)|, column j |A(:,j)| + |E(:,j)| +
// |C(:,j)|. Independent of a common factor, 1 for a perfectly even pencil. rows and
// cols are n doubles of work each.
double descriptorSpread(f_int n, f_int m, f_int p, const double* a, const double* e,
                        const double* b, const double* c, double* rows, double* cols) {
  std::fill(rows, rows + n, 0.0);
  std::fill(cols, cols + n, 0.0);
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
  auto ratio = [n](const double* x) {
    double lo = INFINITY, hi = 0.0;
    for (f_int i = 0; i < n; ++i)
      if (x[i] > 0.0) {
        lo = std::min(lo, x[i]);
        hi = std::max(hi, x[i]);
      }
    return hi > 0.0 ? hi / lo : 1.0;
  };
  return ratio(rows) * ratio(cols);
}

// The real descriptor system (A, E, B, C): tg01ad's left and right factors (Dl A Dr,
// Dl E Dr, Dl B, C Dr), each rounded to the nearest power of two so that the scaling is
// exact, adopted when they make descriptorSpread smaller by more than kStateBalanceGain.
bool balanceDescriptor(const BalanceRoutines& r, const SystemCopies& s, double* work,
                       double* left, double* right) {
  const f_int n = s.n, m = s.m, p = s.p;
  const std::size_t nn = entries(n, n), nm = entries(n, m), pn = entries(p, n);
  double* ta = work;
  double* te = ta + nn;
  double* tb = te + nn;
  double* tc = tb + nm;
  double* lscale = tc + pn;
  double* rscale = lscale + n;
  double* dwork = rscale + n;  // 6n
  double* rows = dwork + 6 * static_cast<std::size_t>(n);
  double* cols = rows + n;
  copyInto(ta, s.a, nn);
  copyInto(te, s.e, nn);
  copyInto(tb, s.b, nm);
  copyInto(tc, s.c, pn);
  const char job = 'A';
  const f_int ldb = std::max(1, n), ldc = std::max(1, p);
  const double thresh = 0.0;
  f_int info = 0;
  r.tg01ad(&job, &n, &n, &m, &p, &thresh, ta, &n, te, &n, tb, &ldb, tc, &ldc, lscale, rscale,
           dwork, &info, 1);
  if (info != 0) return false;
  // The routine's factors are powers of ten: the scaling is redone from the originals
  // with the nearest powers of two, which change no digit of any entry.
  for (f_int i = 0; i < n; ++i) {
    lscale[i] = nearestPowerOfTwo(lscale[i]);
    rscale[i] = nearestPowerOfTwo(rscale[i]);
  }
  for (f_int j = 0; j < n; ++j)
    for (f_int i = 0; i < n; ++i) {
      ta[at(i, j, n)] = s.a[at(i, j, n)] * lscale[i] * rscale[j];
      te[at(i, j, n)] = s.e[at(i, j, n)] * lscale[i] * rscale[j];
    }
  for (f_int j = 0; j < m; ++j)
    for (f_int i = 0; i < n; ++i) tb[at(i, j, n)] = s.b[at(i, j, n)] * lscale[i];
  for (f_int j = 0; j < n; ++j)
    for (f_int i = 0; i < p; ++i) tc[at(i, j, p)] = s.c[at(i, j, p)] * rscale[j];
  const double before = descriptorSpread(n, m, p, s.a, s.e, s.b, s.c, rows, cols);
  if (!(before > kStateBalanceGain * descriptorSpread(n, m, p, ta, te, tb, tc, rows, cols)))
    return false;
  copyInto(s.a, ta, nn);
  copyInto(s.e, te, nn);
  copyInto(s.b, tb, nm);
  copyInto(s.c, tc, pn);
  if (left) copyInto(left, lscale, static_cast<std::size_t>(n));
  if (right) copyInto(right, rscale, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

std::size_t balanceWorkDoubles(f_int n, f_int m, f_int p, bool complex, bool descriptor,
                               bool aGiven) {
  const std::size_t k = complex ? 2 : 1;
  const bool inPlace = aGiven && !complex && !descriptor;
  const std::size_t blocks =
      k * ((inPlace ? 0 : entries(n, n)) + entries(n, m) + entries(p, n));
  return descriptor ? blocks + entries(n, n) + 10 * static_cast<std::size_t>(n)
                    : blocks + static_cast<std::size_t>(n);
}

CoordinateChange balanceSystemCopies(const BalanceRoutines& routines, const SystemCopies& s,
                                     double* work, double* left, double* right) {
  const std::size_t k = s.complex ? 2 : 1;
  CoordinateChange out;
  for (f_int i = 0; i < s.n; ++i) {
    if (left) left[i] = 1.0;
    if (right) right[i] = 1.0;
  }
  out.exponent = prescaleCopies(s.a, k * entries(s.n, s.n), s.b, k * entries(s.n, s.m), s.c,
                                k * entries(s.p, s.n), s.d, k * entries(s.p, s.m));
  out.aBound = balanceBlocks(routines, s);
  if (s.n == 0) return out;
  const bool descriptor = s.e != nullptr;
  // Complex descriptor systems are reduced as given.
  if (descriptor && s.complex) return out;
  out.statesBalanced =
      descriptor ? balanceDescriptor(routines, s, work, left, right)
                 : balanceStandard(routines, s, out.exponent, out.aBound, work, left, right);
  if (out.statesBalanced) out.aBound = balanceBlocks(routines, s);
  return out;
}
