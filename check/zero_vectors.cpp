#include "zero_vectors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <initializer_list>
#include <map>
#include <utility>

#include "balancing.h"
#include "fortran.h"
#include "pencil_scaling.h"
#include "workspace.h"

namespace check {

namespace {

using detail::ScaledSystem;

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Inverse iteration stops once the smallest singular value's estimate changes by less
// than this fraction, the power method once the largest one's does, or after the most
// steps given.
constexpr double kInverseIterationTolerance = 1e-6;
constexpr int kInverseIterationSteps = 60;
constexpr double kPowerTolerance = 1e-4;
// A residual below this is of rounding size (see reducedTriplet).
constexpr double kSettled = 1e-8;
constexpr int kPowerSteps = 40;

double* raw(cplx* x) { return reinterpret_cast<double*>(x); }
const double* raw(const cplx* x) { return reinterpret_cast<const double*>(x); }
double* raw(double* x) { return x; }
const double* raw(const double* x) { return x; }

double conjOf(double x) { return x; }
cplx conjOf(cplx x) { return std::conj(x); }
double norm2(const std::vector<cplx>& x) {
  double scale = 0.0;
  for (const cplx& e : x) scale = std::max({scale, std::fabs(e.real()), std::fabs(e.imag())});
  if (!(scale > 0.0) || !std::isfinite(scale)) return scale;
  double sum = 0.0;
  for (const cplx& e : x) sum += std::norm(e / scale);
  return scale * std::sqrt(sum);
}

// x / |x|; false when x is zero or not finite.
bool normalize(std::vector<cplx>* x) {
  const double n = norm2(*x);
  if (!(n > 0.0) || !std::isfinite(n)) return false;
  for (cplx& e : *x) e /= n;
  return true;
}

// The LAPACK routines of one arithmetic: real data are reduced with the d routines,
// complex data with the z routines ('T' and 'C' the conjugate transposes).
template <class T>
struct Routines;

template <>
struct Routines<double> {
  decltype(&FNAME(dgehrd)) gehrd;
  decltype(&FNAME(dormhr)) ormhr;
  decltype(&FNAME(dgeqrf)) geqrf;
  decltype(&FNAME(dormqr)) ormqr;
  decltype(&FNAME(dgghrd)) gghrd;
  static constexpr const char* adjoint = "T";
  static constexpr std::size_t doubles = 1;
  explicit Routines(const Lapack& l)
      : gehrd(reinterpret_cast<decltype(gehrd)>(l.dgehrd)),
        ormhr(reinterpret_cast<decltype(ormhr)>(l.dormhr)),
        geqrf(reinterpret_cast<decltype(geqrf)>(l.dgeqrf)),
        ormqr(reinterpret_cast<decltype(ormqr)>(l.dormqr)),
        gghrd(reinterpret_cast<decltype(gghrd)>(l.dgghrd)) {}
};

template <>
struct Routines<cplx> {
  decltype(&FNAME(zgehrd)) gehrd;
  decltype(&FNAME(zunmhr)) ormhr;
  decltype(&FNAME(zgeqrf)) geqrf;
  decltype(&FNAME(zunmqr)) ormqr;
  decltype(&FNAME(zgghrd)) gghrd;
  static constexpr const char* adjoint = "C";
  static constexpr std::size_t doubles = 2;
  explicit Routines(const Lapack& l)
      : gehrd(reinterpret_cast<decltype(gehrd)>(l.zgehrd)),
        ormhr(reinterpret_cast<decltype(ormhr)>(l.zunmhr)),
        geqrf(reinterpret_cast<decltype(geqrf)>(l.zgeqrf)),
        ormqr(reinterpret_cast<decltype(ormqr)>(l.zunmqr)),
        gghrd(reinterpret_cast<decltype(gghrd)>(l.zgghrd)) {}
};

template <class T>
T entryAs(cplx x);
template <>
double entryAs<double>(cplx x) {
  return x.real();
}
template <>
cplx entryAs<cplx>(cplx x) {
  return x;
}

template <class T>
std::vector<T> columnMajor(const Matrix& x) {
  std::vector<T> out(x.v.size());
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = entryAs<T>(x.v[k]);
  return out;
}

// The reduced pencil [H - zT, Bt; Ct, Dt] (column-major blocks) with what maps its
// vectors back: state parts of right vectors x = Z xt, of left vectors y = Q yt.
template <class T>
struct Reduction {
  int n = 0, m = 0;
  bool descriptor = false;
  std::vector<T> h;            // n x n: upper Hessenberg (below it, for E = I, Q's reflectors)
  std::vector<T> t;            // n x n upper triangular; empty for E = I (T = I)
  std::vector<T> b, c, d;      // Q^H B (n x m), C Z (m x n), D (m x m)
  std::vector<T> tau;          // E = I: Q = Z from h's reflectors
  std::vector<T> qrE, tauE;    // descriptor: Q = Q1 Q2, Q1 from the QR factors of E
  std::vector<T> q2, z;        // descriptor: n x n, explicit
  // For the LU factors at each point: [H Bt; Ct Dt] and T by rows (row-major, only the
  // Hessenberg and triangular parts meaningful), |[H Bt; Ct Dt]|_F^2, |T|_F^2 and
  // sum conj(H_ij) T_ij, from which |K|_F^2 = |K0|^2 - 2 Re(lambda ht) + |lambda|^2 |T|^2.
  std::vector<T> rows, tRows;
  double k0 = 0.0, t2 = 0.0;
  T ht = T(0);
  bool ok = false;
};

// The row-major copies and norms of Reduction for the LU factors.
template <class T>
void prepareRows(Reduction<T>* r) {
  const int n = r->n, m = r->m, N = n + m;
  r->rows.assign(static_cast<std::size_t>(N) * N, T(0));
  auto put = [&](int i, int j, T x) {
    r->rows[static_cast<std::size_t>(i) * N + j] = x;
    r->k0 += std::norm(x);
  };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i <= std::min(j + 1, n - 1); ++i) put(i, j, r->h[at(i, j, n)]);
    for (int i = 0; i < m; ++i) put(n + i, j, r->c[at(i, j, m)]);
  }
  for (int k = 0; k < m; ++k) {
    for (int i = 0; i < n; ++i) put(i, n + k, r->b[at(i, k, n)]);
    for (int i = 0; i < m; ++i) put(n + i, n + k, r->d[at(i, k, m)]);
  }
  if (r->descriptor) {
    r->tRows.assign(static_cast<std::size_t>(n) * n, T(0));
    for (int j = 0; j < n; ++j)
      for (int i = 0; i <= j; ++i) {
        const T t = r->t[at(i, j, n)];
        r->tRows[static_cast<std::size_t>(i) * n + j] = t;
        r->t2 += std::norm(t);
        r->ht += conjOf(r->h[at(i, j, n)]) * t;
      }
  } else {
    r->t2 = n;
    for (int i = 0; i < n; ++i) r->ht += conjOf(r->h[at(i, i, n)]);
  }
}

template <class T>
Reduction<T> reduce(const ScaledSystem& s, const Routines<T>& lapack) {
  Reduction<T> r;
  const int n = s.n, m = s.m;
  r.n = n;
  r.m = m;
  r.descriptor = s.descriptor;
  r.h = columnMajor<T>(s.a);
  r.b = columnMajor<T>(s.b);
  r.c = columnMajor<T>(s.c);
  r.d = columnMajor<T>(s.d);
  const f_int fn = n, fm = m, one = 1, ldb = std::max(1, n), ldc = std::max(1, m);
  f_int info = 0;
  auto workspace = [&](auto&& call) {
    const f_int lwork = queryWorkspace(std::max(1, n), [&](double* w, f_int l) { call(w, l); });
    std::vector<double> work(Routines<T>::doubles * static_cast<std::size_t>(lwork));
    call(work.data(), lwork);
  };
  if (n == 0) {
    prepareRows(&r);
    r.ok = true;
    return r;
  }
  if (!s.descriptor) {
    r.tau.assign(std::max(1, n - 1), T(0));
    workspace([&](double* w, f_int l) {
      lapack.gehrd(&fn, &one, &fn, raw(r.h.data()), &fn, raw(r.tau.data()), w, &l, &info);
    });
    if (info != 0) return r;
    if (m > 0) {
      workspace([&](double* w, f_int l) {
        lapack.ormhr("L", Routines<T>::adjoint, &fn, &fm, &one, &fn, raw(r.h.data()), &fn,
                     raw(r.tau.data()), raw(r.b.data()), &ldb, w, &l, &info, 1, 1);
      });
      if (info != 0) return r;
      workspace([&](double* w, f_int l) {
        lapack.ormhr("R", "N", &fm, &fn, &one, &fn, raw(r.h.data()), &fn, raw(r.tau.data()),
                     raw(r.c.data()), &ldc, w, &l, &info, 1, 1);
      });
      if (info != 0) return r;
    }
    prepareRows(&r);
    r.ok = true;
    return r;
  }
  // E = Q1 R; (Q1^H A, R) to Hessenberg-triangular form by Q2, Z.
  r.qrE = columnMajor<T>(s.e);
  r.tauE.assign(n, T(0));
  workspace([&](double* w, f_int l) {
    lapack.geqrf(&fn, &fn, raw(r.qrE.data()), &fn, raw(r.tauE.data()), w, &l, &info);
  });
  if (info != 0) return r;
  for (std::vector<T>* x : {&r.h, &r.b}) {
    const f_int cols = x == &r.h ? fn : fm;
    if (cols == 0) continue;
    workspace([&](double* w, f_int l) {
      lapack.ormqr("L", Routines<T>::adjoint, &fn, &cols, &fn, raw(r.qrE.data()), &fn,
                   raw(r.tauE.data()), raw(x->data()), &fn, w, &l, &info, 1, 1);
    });
    if (info != 0) return r;
  }
  r.t.assign(static_cast<std::size_t>(n) * n, T(0));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) r.t[at(i, j, n)] = r.qrE[at(i, j, n)];
  r.q2.assign(static_cast<std::size_t>(n) * n, T(0));
  r.z.assign(static_cast<std::size_t>(n) * n, T(0));
  lapack.gghrd("I", "I", &fn, &one, &fn, raw(r.h.data()), &fn, raw(r.t.data()), &fn,
               raw(r.q2.data()), &fn, raw(r.z.data()), &fn, &info, 1, 1);
  if (info != 0) return r;
  // B <- Q2^H B, C <- C Z.
  std::vector<T> b(r.b.size(), T(0)), c(r.c.size(), T(0));
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) {
      T sum(0);
      for (int k = 0; k < n; ++k) sum += conjOf(r.q2[at(k, i, n)]) * r.b[at(k, j, n)];
      b[at(i, j, n)] = sum;
    }
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k) {
      const T zkj = r.z[at(k, j, n)];
      for (int i = 0; i < m; ++i) c[at(i, j, m)] += r.c[at(i, k, m)] * zkj;
    }
  r.b = std::move(b);
  r.c = std::move(c);
  prepareRows(&r);
  r.ok = true;
  return r;
}

// x <- Q x for the state parts of the vectors xs (complex) with Q from Householder
// factors, in one call of apply(columns, count) on the n x count matrix of their columns:
// a real Q acts on the real and imaginary parts as two columns each.
template <class T, class Apply>
void applyToStates(std::initializer_list<std::vector<cplx>*> xs, int n, Apply&& apply) {
  const std::size_t rows = static_cast<std::size_t>(n);
  if constexpr (std::is_same_v<T, double>) {
    std::vector<double> parts(2 * rows * xs.size());
    double* col = parts.data();
    for (std::vector<cplx>* x : xs) {
      for (int i = 0; i < n; ++i) {
        col[i] = (*x)[i].real();
        col[rows + i] = (*x)[i].imag();
      }
      col += 2 * rows;
    }
    apply(parts.data(), static_cast<f_int>(2 * xs.size()));
    col = parts.data();
    for (std::vector<cplx>* x : xs) {
      for (int i = 0; i < n; ++i) (*x)[i] = cplx(col[i], col[rows + i]);
      col += 2 * rows;
    }
  } else {
    std::vector<cplx> parts(rows * xs.size());
    cplx* col = parts.data();
    for (std::vector<cplx>* x : xs) {
      std::copy(x->begin(), x->begin() + n, col);
      col += rows;
    }
    apply(raw(parts.data()), static_cast<f_int>(xs.size()));
    col = parts.data();
    for (std::vector<cplx>* x : xs) {
      std::copy(col, col + n, x->begin());
      col += rows;
    }
  }
}

// The reduced pencil K = [H - lambda T, Bt; Ct, Dt] at one point, with its products and
// its LU factors.
template <class T>
class ReducedPencil {
 public:
  // lu: storage for the factors, kept from point to point (no entry is read before this
  // point writes it).
  ReducedPencil(const Reduction<T>& r, cplx lambda, std::vector<cplx>* lu)
      : r_(r), n_(r.n), size_(r.n + r.m), lambda_(lambda), lu_(*lu) {}

  int size() const { return size_; }

  // y = K x.
  void multiply(const std::vector<cplx>& x, std::vector<cplx>* y) const {
    const int n = n_, m = r_.m, N = size_;
    y->assign(N, cplx(0.0));
    cplx* out = y->data();
    for (int j = 0; j < n; ++j) {
      const cplx xj = x[j];
      const T* hj = &r_.h[at(0, j, n)];
      const int last = std::min(j + 1, n - 1);
      for (int i = 0; i <= last; ++i) out[i] += hj[i] * xj;
      if (r_.descriptor) {
        const T* tj = &r_.t[at(0, j, n)];
        const cplx lx = lambda_ * xj;
        for (int i = 0; i <= j; ++i) out[i] -= tj[i] * lx;
      } else {
        out[j] -= lambda_ * xj;
      }
      for (int i = 0; i < m; ++i) out[n + i] += r_.c[at(i, j, m)] * xj;
    }
    for (int k = 0; k < m; ++k) {
      const cplx xk = x[n + k];
      for (int i = 0; i < n; ++i) out[i] += r_.b[at(i, k, n)] * xk;
      for (int i = 0; i < m; ++i) out[n + i] += r_.d[at(i, k, m)] * xk;
    }
  }

  // x = K^H y.
  void multiplyAdjoint(const std::vector<cplx>& y, std::vector<cplx>* x) const {
    const int n = n_, m = r_.m, N = size_;
    x->assign(N, cplx(0.0));
    const cplx lc = std::conj(lambda_);
    for (int j = 0; j < n; ++j) {
      cplx sum = 0.0;
      const T* hj = &r_.h[at(0, j, n)];
      const int last = std::min(j + 1, n - 1);
      for (int i = 0; i <= last; ++i) sum += conjOf(hj[i]) * y[i];
      if (r_.descriptor) {
        const T* tj = &r_.t[at(0, j, n)];
        cplx t = 0.0;
        for (int i = 0; i <= j; ++i) t += conjOf(tj[i]) * y[i];
        sum -= lc * t;
      } else {
        sum -= lc * y[j];
      }
      for (int i = 0; i < m; ++i) sum += conjOf(r_.c[at(i, j, m)]) * y[n + i];
      (*x)[j] = sum;
    }
    for (int k = 0; k < m; ++k) {
      cplx sum = 0.0;
      for (int i = 0; i < n; ++i) sum += conjOf(r_.b[at(i, k, n)]) * y[i];
      for (int i = 0; i < m; ++i) sum += conjOf(r_.d[at(i, k, m)]) * y[n + i];
      (*x)[n + k] = sum;
    }
  }

  // The LU factors of K with partial pivoting, in place in a row-major copy, as LINPACK
  // keeps them: step j swaps row j with row pivot_[j] from column j on, and stores its
  // multipliers in column j. In column j only row j, the subdiagonal row j + 1 of the
  // Hessenberg part and the bordering rows n, ..., N-1 can be nonzero, so each step
  // touches at most p + 2 rows. A pivot that is exactly zero is replaced by eps |K|_F;
  // *frobenius is |K|_F.
  bool factor(double* frobenius) {
    const int n = n_, N = size_;
    lu_.resize(static_cast<std::size_t>(N) * N);
    auto row = [&](int i) { return &lu_[static_cast<std::size_t>(i) * N]; };
    // |K|_F from the norms of the reduction; not finite when z T overflows.
    const double f2 = r_.k0 - 2.0 * (lambda_ * cplx(r_.ht)).real() + std::norm(lambda_) * r_.t2;
    *frobenius = std::sqrt(std::max(f2, 0.0));
    if (!std::isfinite(*frobenius)) return false;
    // Each row from its first meaningful column: Hessenberg row i from column i - 1.
    for (int i = 0; i < N; ++i) {
      const int first = i < n ? std::max(0, i - 1) : 0;
      const T* src = &r_.rows[static_cast<std::size_t>(i) * N];
      cplx* dst = row(i);
      for (int j = first; j < N; ++j) dst[j] = src[j];
      if (i < n) {
        if (r_.descriptor) {
          const T* t = &r_.tRows[static_cast<std::size_t>(i) * n];
          for (int j = i; j < n; ++j) dst[j] -= lambda_ * t[j];
        } else {
          dst[i] -= lambda_;
        }
      }
    }
    const double floor = kEps * *frobenius;
    pivot_.assign(N, 0);
    for (int j = 0; j < N; ++j) {
      // The pivot of largest |re| + |im|, as LAPACK's complex pivoting takes it.
      auto size = [](cplx x) { return std::fabs(x.real()) + std::fabs(x.imag()); };
      int best = j;
      double largest = size(row(j)[j]);
      forCandidates(j, [&](int i) {
        const double a = size(row(i)[j]);
        if (a > largest) {
          largest = a;
          best = i;
        }
      });
      pivot_[j] = best;
      if (best != j) std::swap_ranges(row(j) + j, row(j) + N, row(best) + j);
      cplx* pj = row(j);
      if (pj[j] == cplx(0.0)) pj[j] = floor;
      const cplx inverse = 1.0 / pj[j];
      forCandidates(j, [&](int i) {
        cplx* pi = row(i);
        if (pi[j] == cplx(0.0)) return;
        const cplx l = pi[j] * inverse;
        pi[j] = l;
        for (int k = j + 1; k < N; ++k) pi[k] -= l * pj[k];
      });
    }
    return true;
  }

  // b <- K^{-1} b.
  void solve(std::vector<cplx>* b) const {
    const int N = size_;
    cplx* x = b->data();
    for (int j = 0; j < N; ++j) {
      std::swap(x[j], x[pivot_[j]]);
      const cplx xj = x[j];
      forCandidates(j, [&](int i) { x[i] -= lu(i, j) * xj; });
    }
    for (int j = N - 1; j >= 0; --j) {
      const cplx* rj = &lu_[static_cast<std::size_t>(j) * N];
      cplx sum = x[j];
      for (int k = j + 1; k < N; ++k) sum -= rj[k] * x[k];
      x[j] = sum / rj[j];
    }
  }

  // b <- K^{-H} b.
  void solveAdjoint(std::vector<cplx>* b) const {
    const int N = size_;
    cplx* x = b->data();
    // U^H y = b, by columns of U^H (rows of U).
    for (int j = 0; j < N; ++j) {
      const cplx* rj = &lu_[static_cast<std::size_t>(j) * N];
      x[j] /= std::conj(rj[j]);
      const cplx xj = x[j];
      for (int k = j + 1; k < N; ++k) x[k] -= std::conj(rj[k]) * xj;
    }
    for (int j = N - 1; j >= 0; --j) {
      cplx sum = x[j];
      forCandidates(j, [&](int i) { sum -= std::conj(lu(i, j)) * x[i]; });
      x[j] = sum;
      std::swap(x[j], x[pivot_[j]]);
    }
  }

 private:
  cplx lu(int i, int j) const { return lu_[static_cast<std::size_t>(i) * size_ + j]; }

  // The rows below j that can be nonzero in column j.
  template <class F>
  void forCandidates(int j, F&& f) const {
    if (j + 1 < n_) f(j + 1);
    for (int i = j + 1 < n_ ? n_ : j + 1; i < size_; ++i) f(i);
  }

  const Reduction<T>& r_;
  int n_, size_;
  cplx lambda_;
  std::vector<cplx>& lu_;
  std::vector<int> pivot_;
};

// What one zero gives in the scaled coordinates of the check: the residual and the
// unit right and left singular vectors of its smallest singular value.
struct Triplet {
  bool ok = false;
  double residual = kInf;
  std::vector<cplx> right, left;
  // From the reduced pencil: sigma_min's estimate from the factors and sigma_1's, whose
  // ratio the residual |S(z) v| of the vector itself may still lower (see figuresOf).
  bool fromFactors = false;
  double smallest = kInf, largest = 0.0;
};

using Coordinates = StateCoordinates;

}  // namespace

StateCoordinates moduleCoordinates(const System& system, const Lapack& lapack) {
  auto realParts = [](const Matrix& x) {
    return std::all_of(x.v.begin(), x.v.end(), [](const cplx& e) { return e.imag() == 0.0; });
  };
  const bool real = realParts(system.a) && realParts(system.b) && realParts(system.c) &&
                    realParts(system.d) && realParts(system.e);
  const int n = system.a.rows, m = system.b.cols, p = system.c.rows;
  const bool descriptor = !system.e.v.empty();
  auto copy = [real](const Matrix& x) {
    std::vector<double> y;
    y.reserve(x.v.size() * (real ? 1 : 2));
    for (const cplx& e : x.v) {
      y.push_back(e.real());
      if (!real) y.push_back(e.imag());
    }
    return y;
  };
  std::vector<double> a = copy(system.a), b = copy(system.b), c = copy(system.c),
                      d = copy(system.d), e = copy(system.e);
  std::vector<double> work(balanceWorkDoubles(n, m, p, !real, descriptor));
  Coordinates out;
  out.left.resize(n);
  out.right.resize(n);
  const BalanceRoutines routines{reinterpret_cast<decltype(&FNAME(dlange))>(lapack.dlange),
                                 reinterpret_cast<decltype(&FNAME(zlange))>(lapack.zlange),
                                 reinterpret_cast<decltype(&FNAME(tb01id))>(lapack.tb01id),
                                 reinterpret_cast<decltype(&FNAME(tb01iz))>(lapack.tb01iz),
                                 reinterpret_cast<decltype(&FNAME(tg01ad))>(lapack.tg01ad)};
  const CoordinateChange change = balanceSystemCopies(
      routines, {n, m, p, !real, a.data(), b.data(), c.data(), d.data(),
                 descriptor ? e.data() : nullptr},
      work.data(), out.left.data(), out.right.data());
  if (!change.statesBalanced) return {};
  return out;
}

namespace {

// The system in the state coordinates d (exact where the factors are powers of two).
ScaledSystem balanced(ScaledSystem s, const Coordinates& d) {
  for (int j = 0; j < s.n; ++j)
    for (int i = 0; i < s.n; ++i) {
      s.a.v[at(i, j, s.n)] *= d.left[i] * d.right[j];
      if (s.descriptor) s.e.v[at(i, j, s.n)] *= d.left[i] * d.right[j];
    }
  for (int k = 0; k < s.m; ++k)
    for (int i = 0; i < s.n; ++i) s.b.v[at(i, k, s.n)] *= d.left[i];
  for (int j = 0; j < s.n; ++j)
    for (int i = 0; i < s.p; ++i) s.c.v[at(i, j, s.p)] *= d.right[j];
  if (s.descriptor) {
    s.eMax = 0.0;
    for (const cplx& x : s.e.v) s.eMax = std::max({s.eMax, std::fabs(x.real()), std::fabs(x.imag())});
  }
  return s;
}

// M = [A B; C D] (n + p by n + m, column-major) and E of the scaled system in the
// arithmetic of the data, the squares of the moduli of their entries, and their
// Frobenius norms.
template <class T>
struct Sizes {
  std::vector<T> m, e;
  std::vector<double> m2, e2;
  double normM = 0.0, normE = 0.0;
};

template <class T>
Sizes<T> sizesOf(const ScaledSystem& s) {
  const int n = s.n, m = s.m, p = s.p, rows = n + p;
  Sizes<T> z;
  z.m.resize(static_cast<std::size_t>(rows) * (n + m));
  z.m2.resize(z.m.size());
  for (int j = 0; j < n + m; ++j)
    for (int i = 0; i < rows; ++i) {
      const cplx x = i < n ? (j < n ? s.a(i, j) : s.b(i, j - n))
                           : (j < n ? s.c(i - n, j) : s.d(i - n, j - n));
      z.m[at(i, j, rows)] = entryAs<T>(x);
      z.m2[at(i, j, rows)] = std::norm(x);
      z.normM += std::norm(x);
    }
  z.normM = std::sqrt(z.normM);
  if (s.descriptor) {
    z.e = columnMajor<T>(s.e);
    z.e2.resize(s.e.v.size());
    for (std::size_t k = 0; k < s.e.v.size(); ++k) {
      z.e2[k] = std::norm(s.e.v[k]);
      z.normE += z.e2[k];
    }
    z.normE = std::sqrt(z.normE);
  } else {
    z.normE = std::sqrt(static_cast<double>(n));
  }
  return z;
}

// The error bound of the header for scaled point lambda with unit vectors v (n + m) and
// w (n + p), in units of the scaled system; with normwise, the reduction's backward
// error is taken normwise. *rNorm is |r| = |S(z) v| (infinite where r is not finite).
template <class T>
double errorBound(const ScaledSystem& s, const Sizes<T>& sizes, bool normwise, cplx lambda,
                  const std::vector<cplx>& v, const std::vector<cplx>& w, double* rNorm) {
  const int n = s.n, m = s.m, rows = n + s.p;
  std::vector<cplx> r(rows, cplx(0.0));
  std::vector<double> v2(n + m), mv2(rows, 0.0), ev2(n, 0.0);
  for (int j = 0; j < n + m; ++j) v2[j] = std::norm(v[j]);
  // r = M v - lambda N v, and (|M|^2 |v|^2)_i, (|E|^2 |v|^2)_i for the root-sum-squares
  // of |w_i| |M_ij| |v_j| (a relative change of each entry of size g, in random
  // directions, moves the zero by about g times that over |w^H N v|).
  for (int j = 0; j < n + m; ++j) {
    const cplx vj = v[j];
    const T* col = &sizes.m[at(0, j, rows)];
    const double* col2 = &sizes.m2[at(0, j, rows)];
    for (int i = 0; i < rows; ++i) {
      r[i] += col[i] * vj;
      mv2[i] += col2[i] * v2[j];
    }
  }
  cplx wNv = 0.0;
  if (s.descriptor) {
    std::vector<cplx> ev(n, cplx(0.0));
    for (int j = 0; j < n; ++j) {
      const T* col = &sizes.e[at(0, j, n)];
      const double* col2 = &sizes.e2[at(0, j, n)];
      for (int i = 0; i < n; ++i) {
        ev[i] += col[i] * v[j];
        ev2[i] += col2[i] * v2[j];
      }
    }
    for (int i = 0; i < n; ++i) {
      r[i] -= lambda * ev[i];
      wNv += std::conj(w[i]) * ev[i];
    }
  } else {
    for (int i = 0; i < n; ++i) {
      r[i] -= lambda * v[i];
      wNv += std::conj(w[i]) * v[i];
      ev2[i] = v2[i];
    }
  }
  const double l2 = std::norm(lambda);
  double residualTerm = 0.0, componentwise = 0.0, r2 = 0.0;
  for (int i = 0; i < rows; ++i) {
    r2 += std::norm(r[i]);
    residualTerm += std::sqrt(std::norm(w[i]) * std::norm(r[i]));
    componentwise += std::norm(w[i]) * (mv2[i] + (i < n ? l2 * ev2[i] : 0.0));
  }
  componentwise = std::sqrt(componentwise);
  *rNorm = std::sqrt(r2);
  // ||w|| = ||v|| = 1.
  const double condition =
      normwise ? std::max(componentwise, sizes.normM + std::abs(lambda) * sizes.normE)
               : componentwise;
  const double g = (n + m + 1) * kEps;
  const double denominator = std::abs(wNv);
  if (!(denominator > 0.0)) return kInf;
  const double bound = (residualTerm + g * condition) / denominator;
  return std::isfinite(bound) ? bound : kInf;
}

// Smallest singular triplet by the singular value decomposition of S(lambda): the
// singular vectors number k (k = n + r).
Triplet svdTriplet(const ScaledSystem& s, cplx lambda, int k, const Lapack& lapack) {
  Triplet t;
  const int rows = s.n + s.p, cols = s.n + s.m;
  std::vector<cplx> pencil;
  if (k < 1 || k > std::min(rows, cols) || !detail::formPencil(s, lambda, &pencil)) return t;
  const auto zgesvd = reinterpret_cast<decltype(&FNAME(zgesvd))>(lapack.zgesvd);
  const f_int fr = rows, fc = cols;
  std::vector<double> sv(std::min(rows, cols)), rwork(5 * std::min(rows, cols) + 1);
  std::vector<cplx> u(static_cast<std::size_t>(rows) * rows), vt(static_cast<std::size_t>(cols) * cols);
  f_int info = 0;
  const f_int lwork = queryWorkspace(1, [&](double* w, f_int l) {
    zgesvd("A", "A", &fr, &fc, raw(pencil.data()), &fr, sv.data(), raw(u.data()), &fr,
           raw(vt.data()), &fc, w, &l, rwork.data(), &info, 1, 1);
  });
  std::vector<cplx> work(lwork);
  zgesvd("A", "A", &fr, &fc, raw(pencil.data()), &fr, sv.data(), raw(u.data()), &fr,
         raw(vt.data()), &fc, raw(work.data()), &lwork, rwork.data(), &info, 1, 1);
  if (info != 0) return t;
  t.ok = true;
  t.residual = sv[0] > 0 ? sv[k - 1] / sv[0] : 0.0;
  t.right.resize(cols);
  for (int j = 0; j < cols; ++j) t.right[j] = std::conj(vt[at(k - 1, j, cols)]);
  t.left.assign(u.begin() + static_cast<std::ptrdiff_t>(k - 1) * rows,
                u.begin() + static_cast<std::ptrdiff_t>(k) * rows);
  return t;
}

// A fixed start with no special structure; real where the pencil is real, so that the
// vectors of a real zero of real data come out real.
std::vector<cplx> startVector(int size, bool real = false) {
  std::vector<cplx> x(size);
  for (int i = 0; i < size; ++i)
    x[i] = cplx(1.0 + 0.37 * ((i * 7) % 11), real ? 0.0 : 0.1 * ((i * 3) % 5));
  normalize(&x);
  return x;
}

// Smallest singular triplet of the reduced pencil at lambda, mapped back to the scaled
// coordinates. top is the power method's vector, carried from zero to zero.
template <class T>
Triplet reducedTriplet(const Reduction<T>& r, const Routines<T>& lapack, cplx lambda,
                       std::vector<cplx>* top, std::vector<cplx>* lu) {
  Triplet t;
  const int n = r.n, N = r.n + r.m;
  ReducedPencil<T> k(r, lambda, lu);
  double frobenius = 0.0;
  if (!k.factor(&frobenius)) return t;
  if (!(frobenius > 0.0)) {
    t.ok = true;
    t.residual = 0.0;
    t.right = startVector(N);
    t.left = startVector(N);
    return t;
  }
  // sigma_1 >= |K|_F / sqrt(N): a residual below kSettled against that is of rounding
  // size, and its last digits matter to no decision.
  const double lowest = frobenius / std::sqrt(static_cast<double>(N));
  // Inverse iteration on K^H K: v ~ K^{-1} w, w ~ K^{-H} v. At a zero, sigma_min lies far
  // below the next singular value and one step gives the vectors to rounding.
  std::vector<cplx> w = startVector(N, std::is_same_v<T, double> && lambda.imag() == 0.0), v, y;
  double smallest = kInf;
  for (int step = 0; step < kInverseIterationSteps; ++step) {
    v = w;
    k.solve(&v);
    if (!normalize(&v)) return t;
    w = v;
    k.solveAdjoint(&w);
    const double grown = norm2(w);
    if (!normalize(&w)) return t;
    const double estimate = 1.0 / grown;
    const bool settled = smallest - estimate <= kInverseIterationTolerance * estimate ||
                         estimate <= kSettled * lowest;
    smallest = std::min(smallest, estimate);
    if (settled) break;
  }
  // The largest singular value, from below, by the power method from the last zero's
  // vector; a few steps where the residual is of rounding size.
  const int steps = smallest <= kSettled * lowest ? 1 : kPowerSteps;
  std::vector<cplx> x = *top;
  double largest = 0.0;
  for (int step = 0; step < steps; ++step) {
    k.multiply(x, &y);
    const double estimate = norm2(y);
    if (!std::isfinite(estimate)) return t;
    k.multiplyAdjoint(y, &x);
    if (!normalize(&x)) break;
    const bool settled = estimate - largest <= kPowerTolerance * estimate;
    largest = std::max(largest, estimate);
    if (settled) break;
  }
  if (!(largest > 0.0)) return t;
  *top = x;
  t.ok = true;
  t.fromFactors = true;
  t.smallest = smallest;
  t.largest = largest;
  t.residual = smallest / largest;
  // Back to the scaled coordinates: right vectors by diag(Z, I), left by diag(Q, I).
  const f_int fn = n, one = 1;
  f_int info = 0;
  auto applyReflectors = [&](std::initializer_list<std::vector<cplx>*> vecs, bool hessenberg) {
    applyToStates<T>(vecs, n, [&](double* c, f_int cols) {
      const f_int lwork = queryWorkspace(std::max(1, n), [&](double* wk, f_int l) {
        if (hessenberg)
          lapack.ormhr("L", "N", &fn, &cols, &one, &fn, raw(r.h.data()), &fn, raw(r.tau.data()),
                       c, &fn, wk, &l, &info, 1, 1);
        else
          lapack.ormqr("L", "N", &fn, &cols, &fn, raw(r.qrE.data()), &fn, raw(r.tauE.data()), c,
                       &fn, wk, &l, &info, 1, 1);
      });
      std::vector<double> work(Routines<T>::doubles * static_cast<std::size_t>(lwork));
      if (hessenberg)
        lapack.ormhr("L", "N", &fn, &cols, &one, &fn, raw(r.h.data()), &fn, raw(r.tau.data()), c,
                     &fn, work.data(), &lwork, &info, 1, 1);
      else
        lapack.ormqr("L", "N", &fn, &cols, &fn, raw(r.qrE.data()), &fn, raw(r.tauE.data()), c,
                     &fn, work.data(), &lwork, &info, 1, 1);
    });
  };
  auto applyExplicit = [&](const std::vector<T>& q, std::vector<cplx>* vec) {
    std::vector<cplx> out(n, cplx(0.0));
    for (int j = 0; j < n; ++j) {
      const cplx xj = (*vec)[j];
      for (int i = 0; i < n; ++i) out[i] += q[at(i, j, n)] * xj;
    }
    std::copy(out.begin(), out.end(), vec->begin());
  };
  if (n > 0) {
    if (!r.descriptor) {
      applyReflectors({&v, &w}, true);
    } else {
      applyExplicit(r.z, &v);
      applyExplicit(r.q2, &w);
      applyReflectors({&w}, false);
    }
    if (info != 0) return Triplet{};
  }
  t.right = std::move(v);
  t.left = std::move(w);
  return t;
}

bool isReal(const Matrix& x) {
  for (const cplx& e : x.v)
    if (e.imag() != 0.0) return false;
  return true;
}

// The right vector of the scaled system in state coordinates d (empty: as given) as one
// of the given system: the state part times Dr, the input part times beta, the whole
// unit, its largest entry real and positive.
std::vector<cplx> direction(const ScaledSystem& s, const Coordinates& d, std::vector<cplx> v) {
  for (int i = 0; i < s.n && !d.right.empty(); ++i) v[i] *= d.right[i];
  for (int k = 0; k < s.m; ++k) v[s.n + k] *= s.beta;
  if (!normalize(&v)) return std::vector<cplx>(v.size(), cplx(kNaN, kNaN));
  std::size_t largest = 0;
  for (std::size_t i = 1; i < v.size(); ++i)
    if (std::abs(v[i]) > std::abs(v[largest])) largest = i;
  const cplx phase = std::conj(v[largest]) / std::abs(v[largest]);
  for (cplx& e : v) {
    e *= phase;
    if (e.imag() == 0.0) e = cplx(e.real(), 0.0);  // no -0 parts
  }
  v[largest] = cplx(v[largest].real(), 0.0);
  return v;
}

template <class T>
void figuresOf(const ScaledSystem& s, const std::vector<cplx>& zeros, int rank,
               const Lapack& lapack, bool normwise, const Coordinates& d,
               bool wantDirections, ZeroFigures* out) {
  const int n = s.n, m = s.m, p = s.p;
  const bool square = m == p && rank == m;
  const bool noRank = n + rank < 1 || n + rank > std::min(n + p, n + m);
  const Routines<T> routines(lapack);
  Reduction<T> reduction;
  if (square) reduction = reduce<T>(s, routines);
  const Sizes<T> sizes = sizesOf<T>(s);
  std::vector<cplx> top = startVector(n + m), lu;
  // A real system's zeros come in conjugate pairs whose figures are conjugate: the
  // second of a pair copies the first.
  const bool real = std::is_same_v<T, double>;
  std::map<std::pair<double, double>, std::size_t> seen;
  for (std::size_t z = 0; z < zeros.size(); ++z) {
    if (real && zeros[z].imag() != 0.0) {
      const auto twin = seen.find({zeros[z].real(), -zeros[z].imag()});
      if (twin != seen.end()) {
        const std::size_t j = twin->second;
        out->residuals[z] = out->residuals[j];
        out->errors[z] = out->errors[j];
        if (wantDirections) {
          out->directions[z] = out->directions[j];
          for (cplx& e : out->directions[z]) e = std::conj(e);
        }
        continue;
      }
      seen.emplace(std::make_pair(zeros[z].real(), zeros[z].imag()), z);
    }
    const cplx lambda = detail::scaledPoint(s, zeros[z]);
    Triplet t;
    if (!noRank && std::isfinite(lambda.real()) && std::isfinite(lambda.imag())) {
      if (square && reduction.ok) t = reducedTriplet(reduction, routines, lambda, &top, &lu);
      if (!t.ok) t = svdTriplet(s, lambda, n + rank, lapack);
    }
    if (!t.ok) {
      // As pencilResiduals: a rank beyond the pencil's size gives 0, a pencil that cannot
      // be formed infinity; neither gives an error bound.
      out->residuals[z] = noRank ? 0.0 : kInf;
      out->errors[z] = kInf;
      if (wantDirections) out->directions[z].assign(n + m, cplx(kNaN, kNaN));
      continue;
    }
    double rNorm = kInf;
    out->errors[z] =
        std::ldexp(errorBound(s, sizes, normwise, lambda, t.right, t.left, &rNorm), s.exponent);
    // The residual of the vector itself bounds sigma_min from above too and carries the
    // rounding of S(z) that the estimate from the factors does not see.
    out->residuals[z] = t.fromFactors ? std::min(t.smallest, rNorm) / t.largest : t.residual;
    if (wantDirections) out->directions[z] = direction(s, d, std::move(t.right));
  }
}

}  // namespace

ZeroFigures zeroFigures(const System& system, const std::vector<cplx>& zeros, int rank,
                        const Lapack& lapack, bool directions, StateScaling scaling) {
  ZeroFigures out;
  out.residuals.assign(zeros.size(), 0.0);
  out.errors.assign(zeros.size(), 0.0);
  if (directions) out.directions.resize(zeros.size());
  if (zeros.empty()) return out;
  const ScaledSystem s = detail::scaledSystem(system);
  const bool real = isReal(s.a) && isReal(s.b) && isReal(s.c) && isReal(s.d) && isReal(s.e);
  auto figures = [&](const ScaledSystem& x, bool normwise, const Coordinates& d,
                     bool wantDirections, ZeroFigures* f) {
    if (real)
      figuresOf<double>(x, zeros, rank, lapack, normwise, d, wantDirections, f);
    else
      figuresOf<cplx>(x, zeros, rank, lapack, normwise, d, wantDirections, f);
  };
  const Coordinates d = moduleCoordinates(system, lapack);
  if (d.right.empty()) {
    figures(s, false, d, directions, &out);
  } else if (scaling == StateScaling::kAsGiven) {
    // Zeros reduced in these badly scaled coordinates: the reduction's backward error is
    // normwise in them.
    figures(s, true, {}, directions, &out);
  } else {
    // The vectors from the balanced coordinates, where the reduction's rounding acts like
    // a small relative change of each entry (in the given ones it would swamp the small
    // entries of a vector: the bound, invariant under the scaling, would come out as
    // large as that rounding); the residual, which the scaling changes, from the given.
    figures(balanced(s, d), false, d, directions, &out);
    ZeroFigures given;
    given.residuals.assign(zeros.size(), 0.0);
    given.errors.assign(zeros.size(), 0.0);
    figures(s, false, {}, false, &given);
    out.residuals = std::move(given.residuals);
  }
  return out;
}

bool errorMarksUncertain(double error, cplx z) {
  return !(error <= kErrorMarkFraction * std::max(1.0, std::abs(z)));
}

}  // namespace check
