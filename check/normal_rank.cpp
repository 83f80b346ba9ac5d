#include "normal_rank.h"

#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "balancing.h"
#include "pencil_scaling.h"

namespace check {

namespace {

double maxPart(const Matrix& x) {
  double m = 0.0;
  for (const cplx& e : x.v) m = std::max({m, std::fabs(e.real()), std::fabs(e.imag())});
  return m;
}

// 2^k nearest to x > 0 (1 for x = 0): scaling by it changes no digit.
double powerOfTwoNear(double x) {
  if (!(x > 0.0) || !std::isfinite(x)) return 1.0;
  return std::ldexp(1.0, std::clamp(static_cast<int>(std::lround(std::log2(x))), -500, 500));
}

// The system as S is formed from it: the module's power-of-two prescaling for systems far
// from the unit scale, then B scaled by beta and C by gamma (D by both), powers of two that
// bring them to the size of A. Every factor is a power of two, so the scaled entries are
// the data's own digits and extended precision sees the data exactly.
struct ScaledSystem {
  int n = 0, m = 0, p = 0;
  int exponent = 0;
  double beta = 1.0, gamma = 1.0;
  const System* s = nullptr;
};

ScaledSystem scaledSystem(const System& s) {
  ScaledSystem x;
  x.s = &s;
  x.n = s.a.rows;
  x.m = s.b.cols;
  x.p = s.c.rows;
  x.exponent = prescaleExponent(maxPart(s.a), maxPart(s.b), maxPart(s.c), maxPart(s.d));
  const double a = std::ldexp(maxPart(s.a), -x.exponent) + 1.0;
  const double b = std::ldexp(maxPart(s.b), -x.exponent), c = std::ldexp(maxPart(s.c), -x.exponent);
  if (b > 0.0) x.beta = powerOfTwoNear(a / b);
  if (c > 0.0) x.gamma = powerOfTwoNear(a / c);
  return x;
}

// S(lambda) of the scaled system in the scalar type T (column-major, rows n+p).
template <class T>
std::vector<std::complex<T>> formPencil(const ScaledSystem& x, cplx lambda) {
  using C = std::complex<T>;
  const int n = x.n, m = x.m, p = x.p, rows = n + p;
  const System& s = *x.s;
  const bool descriptor = !s.e.v.empty();
  auto down = [&](cplx v, double factor) {
    return C(static_cast<T>(std::ldexp(v.real() * factor, -x.exponent)),
             static_cast<T>(std::ldexp(v.imag() * factor, -x.exponent)));
  };
  const C l(static_cast<T>(lambda.real()), static_cast<T>(lambda.imag()));
  std::vector<C> out(static_cast<std::size_t>(rows) * (n + m) + rows);  // a column of slack
  auto at = [&](int i, int j) -> C& { return out[i + static_cast<std::size_t>(j) * rows]; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const cplx e = descriptor ? s.e(i, j) : cplx(i == j ? 1.0 : 0.0);
      at(i, j) = down(s.a(i, j), 1.0) - l * C(static_cast<T>(e.real()), static_cast<T>(e.imag()));
    }
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) at(i, n + j) = down(s.b(i, j), x.beta);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < p; ++i) at(n + i, j) = down(s.c(i, j), x.gamma);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < p; ++i) at(n + i, n + j) = down(s.d(i, j), x.beta * x.gamma);
  return out;
}

// Row and column factors, powers of two, that bring every row and column of the pencil
// to a largest part near 1 (a few alternating sweeps): they change no rank and no digit,
// and they keep a badly scaled pencil (a companion form with large coefficients) from
// hiding its smallest singular values below the rounding of its largest.
void equilibrate(const std::vector<cplx>& pencil, int rows, int cols, std::vector<double>* rowScale,
                 std::vector<double>* colScale) {
  rowScale->assign(static_cast<std::size_t>(rows), 1.0);
  colScale->assign(static_cast<std::size_t>(cols), 1.0);
  auto part = [&](int i, int j) {
    const cplx v = pencil[i + static_cast<std::size_t>(j) * rows];
    return std::max(std::fabs(v.real()), std::fabs(v.imag())) * (*rowScale)[i] * (*colScale)[j];
  };
  for (int sweep = 0; sweep < 4; ++sweep) {
    for (int i = 0; i < rows; ++i) {
      double big = 0.0;
      for (int j = 0; j < cols; ++j) big = std::max(big, part(i, j));
      if (big > 0.0) (*rowScale)[i] /= powerOfTwoNear(big);
    }
    for (int j = 0; j < cols; ++j) {
      double big = 0.0;
      for (int i = 0; i < rows; ++i) big = std::max(big, part(i, j));
      if (big > 0.0) (*colScale)[j] /= powerOfTwoNear(big);
    }
  }
}

template <class T>
void applyScaling(std::vector<std::complex<T>>* pencil, int rows, int cols,
                  const std::vector<double>& rowScale, const std::vector<double>& colScale) {
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i)
      (*pencil)[i + static_cast<std::size_t>(j) * rows] *=
          static_cast<T>(rowScale[i] * colScale[j]);
}

// The points, from a fixed-seed generator (the same points for every call): moduli near
// 1 (in the data's coordinates), near rho, the size of the scaled A against that of E,
// and near their geometric mean, each times
// a factor from [0.5, 1.5], angles over the circle. The rank at a point is the normal rank
// whatever its modulus, but how clearly it shows depends on it: a system whose entries are
// large beside its poles (mixed coordinates) shows its rank near the poles, one far from
// them as well, so the points span both.
std::vector<cplx> rankPoints(const ScaledSystem& x) {
  const System& s = *x.s;
  const double sizeA = std::ldexp(maxPart(s.a), -x.exponent);
  const double sizeE = s.e.v.empty() ? 1.0 : maxPart(s.e);
  const double rho = (sizeA > 0.0 ? sizeA : 1.0) / (sizeE > 0.0 ? sizeE : 1.0);
  // 1 in the data's own coordinates is 2^-exponent in the prescaled ones.
  const double unit = std::ldexp(1.0, -x.exponent);
  const double radii[kRankPoints] = {unit, std::sqrt(unit * rho), rho};
  std::mt19937_64 gen(0x5eed1e55u);
  auto uniform = [&] { return static_cast<double>(gen() >> 11) * 0x1p-53; };
  std::vector<cplx> points;
  for (double radius : radii) {
    const double r = radius * (0.5 + uniform()), angle = 2.0 * M_PI * uniform();
    points.push_back(std::polar(r, angle));
  }
  return points;
}

std::vector<long double> singularValuesExtended(
    const std::vector<std::complex<long double>>& pencil, int rows, int cols) {
  using M = Eigen::Matrix<std::complex<long double>, Eigen::Dynamic, Eigen::Dynamic>;
  const M a = Eigen::Map<const M>(pencil.data(), rows, cols);
  Eigen::BDCSVD<M> svd(a);
  const auto& v = svd.singularValues();
  return std::vector<long double>(v.data(), v.data() + v.size());
}

// Counts of values above the nonzero margin and above the zero margin (unit roundoff u).
template <class T>
void countValues(const std::vector<T>& sv, int size, T u, bool mayCallZero, int* nonzero,
                 int* notZero) {
  *nonzero = *notZero = 0;
  if (sv.empty() || !(sv[0] > 0)) {
    *notZero = sv.empty() ? static_cast<int>(size) : 0;
    return;
  }
  const T hi = static_cast<T>(kNonzeroMargin) * size * u * sv[0];
  const T lo = mayCallZero
                   ? static_cast<T>(kZeroMargin) * std::sqrt(static_cast<T>(size)) * u * sv[0]
                   : T(0);
  for (T v : sv) {
    if (v > hi) ++*nonzero;
    if (v > lo) ++*notZero;
  }
}

// Orders of S beyond which extended precision is not tried (its decomposition grows as the
// cube of the order, without the optimised BLAS).
constexpr int kExtendedOrderLimit = 800;

}  // namespace

RankVerdict independentNormalRank(const System& s, Zgesvd zgesvdAddress) {
  const ScaledSystem x = scaledSystem(s);
  const int rows = x.n + x.p, cols = x.n + x.m, full = std::min(rows, cols);
  const int size = std::max(rows, cols);
  RankVerdict verdict;
  auto transferRank = [&](int pencilRank) { return std::max(pencilRank - x.n, 0); };
  if (full == 0) {
    verdict.decided = true;
    verdict.rank = 0;
    return verdict;
  }
  const std::vector<cplx> points = rankPoints(x);
  std::vector<std::vector<double>> rowScales(points.size()), colScales(points.size());
  // A point where S overflows (entries near the largest double times the point) tells
  // nothing and is left out.
  std::vector<bool> usable(points.size(), false);
  int lower = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    std::vector<cplx> pencil = formPencil<double>(x, points[k]);
    if (!detail::allFinite(pencil)) continue;
    equilibrate(pencil, rows, cols, &rowScales[k], &colScales[k]);
    applyScaling(&pencil, rows, cols, rowScales[k], colScales[k]);
    // Entries that span the whole double range can take factors whose product leaves
    // it (a subnormal's row and column both scaled up); such a pencil is not handed to
    // the SVD, whose own scaling routine refuses a non-finite norm through XERBLA.
    if (!detail::allFinite(pencil)) continue;
    usable[k] = true;
    const std::vector<double> sv = detail::singularValues(&pencil, rows, cols, zgesvdAddress);
    int nonzero = 0, notZero = 0;
    countValues(sv, size, std::ldexp(1.0, -53), false, &nonzero, &notZero);
    lower = std::max(lower, nonzero);
    if (lower == full) break;
  }
  if (lower == full) {
    verdict.decided = true;
    verdict.rank = transferRank(full);
    return verdict;
  }
  if (size > kExtendedOrderLimit) return verdict;
  verdict.extended = true;
  const int seenInDouble = lower;
  int upper = lower;
  bool any = false;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (!usable[k]) continue;
    any = true;
    std::vector<std::complex<long double>> pencil = formPencil<long double>(x, points[k]);
    applyScaling(&pencil, rows, cols, rowScales[k], colScales[k]);
    const std::vector<long double> sv = singularValuesExtended(pencil, rows, cols);
    int nonzero = 0, notZero = 0;
    countValues(sv, size, std::ldexp(1.0L, -64), true, &nonzero, &notZero);
    lower = std::max(lower, nonzero);
    upper = std::max(upper, notZero);
  }
  verdict.decided = any && lower == upper;
  if (verdict.decided) verdict.rank = transferRank(lower);
  verdict.belowDouble = lower > seenInDouble;
  return verdict;
}

}  // namespace check
