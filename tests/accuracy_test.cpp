// Every computed zero must make the system pencil lose rank: the rank-loss residual
// (check/pencil_residual.h) over a generated family of random and badly scaled systems,
// real and complex, standard and descriptor, square and non-square.
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "fortran.h"
#include "pencil_residual.h"
#include "support.h"

namespace {
using namespace testing_support;

check::Matrix toCheck(const CMat& x) { return {x.rows, x.cols, x.v}; }

// The check takes LAPACK's zgesvd by address; this test links LAPACK.
const check::Zgesvd kZgesvd = reinterpret_cast<check::Zgesvd>(&FNAME(zgesvd));

// Entries scaled by 10^u, u uniform in [-spread, spread].
template <class M>
M spread(M x, double decades, Rng& rng) {
  for (auto& e : x.v) e *= std::pow(10.0, rng.uniform(-decades, decades));
  return x;
}

struct Family {
  const char* name;
  bool complex, descriptor;
  double decades;  // 0: plain random entries
  // The count of a generic system holds (below). Entries spread over 12 decades put
  // some zeros so close to infinity that the rank decisions at the tolerance rightly
  // take them as infinite, or find a zero of a nearby system with one more: only the
  // residual of each zero returned is checked there.
  bool countKnown;
};

const Family kFamilies[] = {
    {"RealStandard", false, false, 0, true},
    {"RealStandardBadlyScaled", false, false, 6, true},
    {"RealStandardVeryBadlyScaled", false, false, 12, false},
    {"RealDescriptor", false, true, 0, true},
    {"RealDescriptorBadlyScaled", false, true, 4, true},
    {"ComplexStandard", true, false, 0, true},
    {"ComplexStandardBadlyScaled", true, false, 6, true},
};

// The bound: a backward stable reduction leaves a residual of a modest multiple of the
// rank tolerance it used (the request's, or the routines' default of about
// (n+p)(n+m) eps when that is larger).
double bound(int n, int m, int p, double tol) {
  const double effective = std::max(tol, (n + p) * (n + m) * DBL_EPSILON);
  return 100.0 * effective;
}

TEST(Accuracy, EveryZeroMakesThePencilLoseRank) {
  Rng rng(2024);
  const int shapes[][3] = {{1, 1, 1}, {3, 1, 1},  {6, 2, 2}, {8, 3, 1},
                           {8, 1, 3}, {12, 2, 4}, {15, 4, 4}};
  double worst = 0.0;
  const char* worstCase = "";
  int checked = 0;
  for (const Family& f : kFamilies) {
    for (const auto& sh : shapes) {
      for (double tol : {0.0, 1e-10}) {
        for (int rep = 0; rep < 4; ++rep) {
          const int n = sh[0], m = sh[1], p = sh[2];
          CMat a = f.complex ? rng.complex(n, n) : toComplex(rng.real(n, n));
          CMat b = f.complex ? rng.complex(n, m) : toComplex(rng.real(n, m));
          CMat c = f.complex ? rng.complex(p, n) : toComplex(rng.real(p, n));
          CMat d = rep % 2 != 0 ? CMat(p, m)
                                : (f.complex ? rng.complex(p, m) : toComplex(rng.real(p, m)));
          CMat e = f.descriptor ? toComplex(rng.real(n, n)) : CMat();
          if (f.decades > 0) {
            a = spread(a, f.decades, rng);
            b = spread(b, f.decades, rng);
            c = spread(c, f.decades, rng);
            if (f.descriptor) e = spread(e, f.decades, rng);
          }
          ZerosResult r;
          if (f.complex) {
            r = computeZeros(a, b, c, d, static_cast<CMat*>(nullptr), tol);
          } else {
            RMat er = realPart(e);
            r = computeZeros(realPart(a), realPart(b), realPart(c), realPart(d),
                             f.descriptor ? &er : nullptr, tol);
          }
          // A generic system with as many inputs as outputs has n finite zeros, n - m
          // when D = 0 (E generic and invertible changes neither); one with more inputs
          // than outputs or the reverse has none.
          const bool zeroD = rep % 2 != 0;
          const size_t expected = m != p ? 0 : zeroD ? n - m : n;
          if (f.countKnown) {
            EXPECT_EQ(r.zeros.size(), expected) << f.name << " n=" << n << " m=" << m << " p=" << p
                                                << " tol=" << tol << (zeroD ? " D=0" : "");
          }
          check::System s{toCheck(a), toCheck(b), toCheck(c), toCheck(d), toCheck(e)};
          std::vector<double> res = check::pencilResiduals(s, r.zeros, r.rank, kZgesvd);
          for (size_t k = 0; k < res.size(); ++k) {
            ++checked;
            const double ratio = res[k] / bound(n, m, p, tol);
            if (ratio > worst) {
              worst = ratio;
              worstCase = f.name;
            }
            EXPECT_LE(ratio, 1.0) << f.name << " n=" << n << " m=" << m << " p=" << p
                                  << " tol=" << tol << " zero " << r.zeros[k] << " residual "
                                  << res[k];
          }
        }
      }
    }
  }
  std::printf("checked %d zeros; worst residual / bound = %.3g (%s)\n", checked, worst, worstCase);
  EXPECT_GT(checked, 0);
}

// The check itself: a zero it is handed must show a residual near eps, a point that
// is not a zero a residual of order one.
TEST(Accuracy, ResidualSeparatesZerosFromOtherPoints) {
  Rng rng(5);
  Siso s = companionSystem({-1.0, -2.0, -3.0}, {cplx(0.5, 1.0), 2.0}, 1.0);
  check::System sys{toCheck(s.a), toCheck(s.b), toCheck(s.c), toCheck(s.d), {}};
  std::vector<double> res =
      check::pencilResiduals(sys, {cplx(0.5, 1.0), 2.0, 1.0, cplx(0.0, 3.0)}, 1, kZgesvd);
  EXPECT_LT(res[0], 1e-14);
  EXPECT_LT(res[1], 1e-14);
  EXPECT_GT(res[2], 1e-3);
  EXPECT_GT(res[3], 1e-3);
}

}  // namespace
