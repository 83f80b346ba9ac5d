// Shared test helpers: building requests, calling the entry through our host,
// comparing zeros as multisets, random and constructed systems.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "blas_info.h"
#include "errors.h"
#include "host.h"

extern "C" void hxFunction(int nlhs, haArray* plhs[], int nrhs, const haArray* prhs[]);

namespace testing_support {

using cplx = std::complex<double>;

// A dense column-major matrix for building test systems.
template <class T>
struct Mat {
  int rows = 0, cols = 0;
  std::vector<T> v;
  Mat() = default;
  Mat(int r, int c) : rows(r), cols(c), v(static_cast<size_t>(r) * c, T(0)) {}
  T& operator()(int i, int j) { return v[i + static_cast<size_t>(j) * rows]; }
  const T& operator()(int i, int j) const { return v[i + static_cast<size_t>(j) * rows]; }
};
using RMat = Mat<double>;
using CMat = Mat<cplx>;

template <class T>
Mat<T> identity(int n) {
  Mat<T> x(n, n);
  for (int i = 0; i < n; ++i) x(i, i) = T(1);
  return x;
}
template <class T>
Mat<T> operator*(const Mat<T>& x, const Mat<T>& y) {
  Mat<T> z(x.rows, y.cols);
  for (int j = 0; j < y.cols; ++j)
    for (int k = 0; k < x.cols; ++k)
      for (int i = 0; i < x.rows; ++i) z(i, j) += x(i, k) * y(k, j);
  return z;
}
template <class T>
Mat<T> scaled(const Mat<T>& x, T s) {
  Mat<T> z = x;
  for (auto& e : z.v) e *= s;
  return z;
}
// Inverse by Gauss-Jordan elimination with partial pivoting (test-sized matrices).
template <class T>
Mat<T> inverse(const Mat<T>& x);

CMat toComplex(const RMat& x);

// Random matrices with standard normal entries (complex: both parts).
struct Rng {
  std::mt19937_64 gen;
  explicit Rng(unsigned long long seed) : gen(seed) {}
  double normal() { return std::normal_distribution<double>()(gen); }
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(gen);
  }
  RMat real(int r, int c);
  CMat complex(int r, int c);
};

// Host arrays from test matrices.
host::ArrayPtr toHost(const RMat& x);
host::ArrayPtr toHost(const CMat& x);  // complex flag set, imaginary storage present
inline host::ArrayPtr empty() { return host::realMatrix(0, 0); }

// One call of the entry with six (or other) inputs.
host::CallResult callEntry(int nlhs, const std::vector<const haArray*>& inputs);

// Expects a call that failed with error e: the identifier and message of its row in
// the module's error table (checked word for word by errors_test).
void expectModuleError(const host::CallResult& r, ModuleError e);

// The zeros of a successful call (outputs[0]) as complex numbers.
std::vector<cplx> zerosOf(const host::CallResult& r);
double rankOf(const host::CallResult& r);

// Computes zeros and rank of (A, B, C, D[, E]) with tol and checks the call succeeded
// and returned every block it took.
struct ZerosResult {
  std::vector<cplx> zeros;
  int rank = -1;
  bool realOutput = false;  // the first output came back without imaginary storage
};
template <class M>
ZerosResult computeZeros(const M& a, const M& b, const M& c, const M& d, const M* e = nullptr,
                         double tol = 0.0);

// Expects got and want to agree as multisets: every wanted zero is matched to a distinct
// computed one within tol * max(1, |want|).
void expectSameZeros(const std::vector<cplx>& got, const std::vector<cplx>& want, double tol);

// A SISO system in controllable companion form with the given poles and numerator
// roots (numerator of degree roots.size() < n, leading coefficient gain), D = 0.
// Real roots and poles must come in conjugate pairs for a real system.
struct Siso {
  CMat a, b, c, d;
};
Siso companionSystem(const std::vector<cplx>& poles, const std::vector<cplx>& zeros, cplx gain);
// Polynomial coefficients (constant term first) of prod (s - r).
std::vector<cplx> polyFromRoots(const std::vector<cplx>& roots);

RMat realPart(const CMat& x);

// Runs task(k) for k = 0 ... count-1 on `threads` threads at once (task k on thread
// k % threads) and returns the results in the order of k. Where the BLAS this program
// is bound to cannot take concurrent callers (a serial OpenBLAS), the tasks take turns,
// as every host of the module must on such a BLAS.
template <class Task>
auto runOnThreads(size_t count, size_t threads, Task task) {
  std::vector<decltype(task(size_t{0}))> results(count);
  const bool takeTurns = !host::blasOfModule(&hxFunction).concurrentCalls;
  std::mutex turns;
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (size_t k = t; k < count; k += threads) {
        std::unique_lock<std::mutex> turn(turns, std::defer_lock);
        if (takeTurns) turn.lock();
        results[k] = task(k);
      }
    });
  for (auto& th : pool) th.join();
  return results;
}

// Runs f with file descriptor 1 pointed at a temporary file and returns what was
// written there: library routines must print nothing.
std::string capturedStdout(const std::function<void()>& f);

}  // namespace testing_support
