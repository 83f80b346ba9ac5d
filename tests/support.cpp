/*
 * Turns test matrices into host arrays, runs the module's entry on them and unpacks what comes
 * back, and also builds systems with known zeros to compare against. A request goes from
 * computeZeros through toHost and callEntry to the host, and its result comes back through zerosOf
 * and rankOf. companionSystem gets its coefficients from polyFromRoots, and expectSameZeros
 * compares zeros without regard to their order. Failures are reported through GoogleTest's macros
 * inside the helpers, so these belong in a running test.
 */
#include "support.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace testing_support {

template <class T>
Mat<T> inverse(const Mat<T>& x) {
  const int n = x.rows;
  Mat<T> a = x, inv = identity<T>(n);
  for (int col = 0; col < n; ++col) {
    int piv = col;
    for (int i = col + 1; i < n; ++i)
      if (std::abs(a(i, col)) > std::abs(a(piv, col))) piv = i;
    // The same row operations go to a and inv, so as a turns into the identity, inv turns into the
    // inverse.
    for (int j = 0; j < n; ++j) {
      std::swap(a(col, j), a(piv, j));
      std::swap(inv(col, j), inv(piv, j));
    }
    // Copied first because the loop sets a(col, col) to 1 at j == col, and later columns would
    // then be divided by 1.
    const T d = a(col, col);
    for (int j = 0; j < n; ++j) {
      a(col, j) /= d;
      inv(col, j) /= d;
    }
    for (int i = 0; i < n; ++i) {
      if (i == col) continue;
      // Also a copy: the update at j == col clears a(i, col) while later columns still need the
      // factor.
      const T f = a(i, col);
      for (int j = 0; j < n; ++j) {
        a(i, j) -= f * a(col, j);
        inv(i, j) -= f * inv(col, j);
      }
    }
  }
  return inv;
}
// The template's body is in this source file, so other files can link only against the element
// types instantiated here.
template RMat inverse(const RMat&);
template CMat inverse(const CMat&);

CMat toComplex(const RMat& x) {
  CMat z(x.rows, x.cols);
  for (size_t k = 0; k < x.v.size(); ++k) z.v[k] = x.v[k];
  return z;
}

RMat realPart(const CMat& x) {
  RMat z(x.rows, x.cols);
  for (size_t k = 0; k < x.v.size(); ++k) z.v[k] = x.v[k].real();
  return z;
}

RMat Rng::real(int r, int c) {
  RMat x(r, c);
  // Draws advance the generator in storage order, column by column, so an added or reordered draw
  // changes the matrices that follow from the same seed.
  for (auto& e : x.v) e = normal();
  return x;
}

CMat Rng::complex(int r, int c) {
  CMat x(r, c);
  for (auto& e : x.v) e = cplx(normal(), normal());
  return x;
}

void expectModuleError(const host::CallResult& r, ModuleError e) {
  const ModuleErrorText& want = moduleErrorText(e);
  ASSERT_FALSE(r.ok) << "expected " << want.name;
  EXPECT_EQ(r.id, want.id);
  EXPECT_EQ(r.message, want.message);
}

host::ArrayPtr toHost(const RMat& x) { return host::realMatrix(x.rows, x.cols, x.v); }
host::ArrayPtr toHost(const CMat& x) { return host::complexMatrix(x.rows, x.cols, x.v); }

host::CallResult callEntry(int nlhs, const std::vector<const haArray*>& inputs) {
  return host::call(&hxFunction, nlhs, inputs);
}

std::vector<cplx> zerosOf(const host::CallResult& r) {
  std::vector<cplx> z;
  const haArray* out = r.outputs.at(0).get();
  for (haSize k = 0; k < out->dims[0] * out->dims[1]; ++k)
    z.emplace_back(out->realPart[k], out->imagPart ? out->imagPart[k] : 0.0);
  return z;
}

double rankOf(const host::CallResult& r) { return r.outputs.at(1)->realPart[0]; }

template <class M>
ZerosResult computeZeros(const M& a, const M& b, const M& c, const M& d, const M* e, double tol) {
  // These handles must outlive the call, which receives only raw pointers.
  auto ha = toHost(a), hb = toHost(b), hc = toHost(c), hd = toHost(d);
  host::ArrayPtr he = e ? toHost(*e) : empty();
  auto ht = host::scalar(tol);
  host::CallResult r = callEntry(2, {ha.get(), hb.get(), hc.get(), hd.get(), he.get(), ht.get()});
  ZerosResult z;
  EXPECT_TRUE(r.ok) << r.id << ": " << r.message;
  // A failed call yields no zeros and rank -1, and the outputs are not touched.
  if (!r.ok) return z;
  EXPECT_EQ(r.blocks.reclaimed, 0u) << "the module left blocks for the host to reclaim";
  EXPECT_EQ(r.blocks.taken, r.blocks.released);
  z.zeros = zerosOf(r);
  z.rank = static_cast<int>(rankOf(r));
  z.realOutput = r.outputs[0]->imagPart == nullptr;
  return z;
}
template ZerosResult computeZeros(const RMat&, const RMat&, const RMat&, const RMat&, const RMat*,
                                  double);
template ZerosResult computeZeros(const CMat&, const CMat&, const CMat&, const CMat&, const CMat*,
                                  double);

void expectSameZeros(const std::vector<cplx>& got, const std::vector<cplx>& want, double tol) {
  ASSERT_EQ(got.size(), want.size()) << "number of zeros";
  std::vector<bool> used(got.size(), false);
  for (const cplx& w : want) {
    // The size serves as "none found": if no unused distance is below infinity, as with NaN zeros,
    // the assertion after the search stops the comparison.
    size_t best = got.size();
    double bestDist = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < got.size(); ++k) {
      if (used[k]) continue;
      const double dist = std::abs(got[k] - w);
      if (dist < bestDist) {
        bestDist = dist;
        best = k;
      }
    }
    ASSERT_LT(best, got.size());
    EXPECT_LE(bestDist, tol * std::max(1.0, std::abs(w)))
        << "zero " << w << " matched by " << got[best];
    used[best] = true;
  }
}

// Multiplies by one factor (s - r) at a time: roots 1 and 2 take {1} to {-1, 1} and then to {2,
// -3, 1}.
std::vector<cplx> polyFromRoots(const std::vector<cplx>& roots) {
  std::vector<cplx> c{1.0};
  for (const cplx& r : roots) {
    std::vector<cplx> next(c.size() + 1, 0.0);
    for (size_t k = 0; k < c.size(); ++k) {
      next[k + 1] += c[k];
      next[k] -= r * c[k];
    }
    c = next;
  }
  return c;
}

Siso companionSystem(const std::vector<cplx>& poles, const std::vector<cplx>& zeros, cplx gain) {
  const int n = static_cast<int>(poles.size());
  std::vector<cplx> den = polyFromRoots(poles), num = polyFromRoots(zeros);
  Siso s{CMat(n, n), CMat(n, 1), CMat(1, n), CMat(1, 1)};
  for (int i = 0; i + 1 < n; ++i) s.a(i, i + 1) = 1.0;
  // The leading coefficient den[n], which is 1, is left out: poles -1 and -2 give den {2, 3, 1}
  // and a last row of -2, -3.
  for (int j = 0; j < n; ++j) s.a(n - 1, j) = -den[j];
  s.b(n - 1, 0) = 1.0;
  for (size_t j = 0; j < num.size(); ++j) s.c(0, static_cast<int>(j)) = gain * num[j];
  return s;
}

std::string capturedStdout(const std::function<void()>& f) {
  // Text buffered earlier must reach the real output, not the capture.
  std::fflush(stdout);
  FILE* tmp = std::tmpfile();
  const int saved = dup(1);
  dup2(fileno(tmp), 1);
  f();
  // Flushed before descriptor 1 is restored, or f's buffered output would miss the file.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  // The duplicated descriptor shares its file offset with tmp, so writing left it at the end.
  std::rewind(tmp);
  std::string out;
  char buf[256];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, got);
  std::fclose(tmp);
  return out;
}

}  // namespace testing_support
