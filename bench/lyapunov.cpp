// Lyapunov factors and the triangular Stein-type solver beside LAPACK's triangular
// Sylvester solver ztrsyl on the same triangular data:
//   LyapunovContinuous: the factor U of A^H X + X A = -B^H B, against ztrsyl computing
//     the full X of the same equation (C = -B^H B formed beforehand);
//   LyapunovDiscrete: the factor U of A^H X A - X = -B^H B, against ztrsyl solving
//     (A - I)^H X + X (A - I) = -B^H B, a Sylvester solve of the same order on the same
//     triangle (LAPACK has no Stein solver), as the yardstick of cost;
//   Stein: A X B^H + X = C, against ztrsyl solving A X + X B^H = C.
// B has m = n/2 rows. Every iteration restores the overwritten input (an O(n^2) copy on
// both sides).
#include <benchmark/benchmark.h>

#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "library_calls.h"
#include "lyapunov.h"
#include "stein.h"

namespace {

using cplx = std::complex<double>;
using Matrix = std::vector<cplx>;

double* raw(Matrix& x) { return reinterpret_cast<double*>(x.data()); }
const double* raw(const Matrix& x) { return reinterpret_cast<const double*>(x.data()); }

struct Generator {
  std::mt19937_64 gen{20261223};
  double normal() { return std::normal_distribution<double>()(gen); }
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(gen);
  }
  Matrix dense(int rows, int cols) {
    Matrix x(static_cast<size_t>(rows) * cols);
    for (cplx& e : x) e = cplx(normal(), normal());
    return x;
  }
  // Upper triangular, off-diagonal entries of size offScale.
  template <class Diagonal>
  Matrix triangular(int n, double offScale, Diagonal diagonal) {
    Matrix a(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < j; ++i)
        a[i + static_cast<size_t>(j) * n] = offScale * cplx(normal(), normal());
      a[j + static_cast<size_t>(j) * n] = diagonal();
    }
    return a;
  }
};

// -B^H B (n x n) for B with m rows.
Matrix negativeGram(const Matrix& b, int m, int n) {
  Matrix c(static_cast<size_t>(n) * n);
  const cplx minusOne(-1.0, 0.0), zero(0.0, 0.0);
  blas::zgemm('C', 'N', n, n, m, reinterpret_cast<const double*>(&minusOne), raw(b), m, raw(b), m,
              reinterpret_cast<const double*>(&zero), raw(c), n);
  return c;
}

void sylvester(char trana, char tranb, int m, int n, const Matrix& a, const Matrix& b, Matrix& c) {
  double scale = 1.0;
  lapack::ztrsyl(trana, tranb, 1, m, n, raw(a), m, raw(b), n, raw(c), m, &scale);
  benchmark::DoNotOptimize(scale);
}

using FactorRoutine = void (*)(f_int, f_int, const double*, double*, double*, f_int*);

void runFactor(benchmark::State& state, FactorRoutine factor, const Matrix& a, const Matrix& b0,
               int m, int n) {
  Matrix b = b0, u(static_cast<size_t>(n) * n);
  f_int status = 0;
  for (auto _ : state) {
    std::memcpy(b.data(), b0.data(), b0.size() * sizeof(cplx));
    std::memset(static_cast<void*>(u.data()), 0, u.size() * sizeof(cplx));
    factor(n, m, raw(a), raw(b), raw(u), &status);
    benchmark::DoNotOptimize(u.data());
  }
  if (status != 0) state.SkipWithError("factor reported an unstable diagonal entry");
}

void runSylvester(benchmark::State& state, char trana, char tranb, const Matrix& a, const Matrix& b,
                  const Matrix& c0, int n) {
  Matrix c = c0;
  for (auto _ : state) {
    std::memcpy(c.data(), c0.data(), c0.size() * sizeof(cplx));
    sylvester(trana, tranb, n, n, a, b, c);
    benchmark::DoNotOptimize(c.data());
  }
}

Matrix continuousStable(Generator& g, int n) {
  return g.triangular(n, 0.5, [&] { return cplx(g.uniform(-2.0, -0.2), g.uniform(-2.0, 2.0)); });
}
Matrix discreteStable(Generator& g, int n) {
  return g.triangular(n, 0.3, [&] { return std::polar(g.uniform(0.0, 0.9), g.uniform(0.0, 6.3)); });
}

void continuousModule(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), m = n / 2;
  Generator g;
  const Matrix a = continuousStable(g, n), b = g.dense(m, n);
  runFactor(state, lyapunovFactorContinuous, a, b, m, n);
}
void continuousReference(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), m = n / 2;
  Generator g;
  const Matrix a = continuousStable(g, n), b = g.dense(m, n);
  runSylvester(state, 'C', 'N', a, a, negativeGram(b, m, n), n);
}

void discreteModule(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), m = n / 2;
  Generator g;
  const Matrix a = discreteStable(g, n), b = g.dense(m, n);
  runFactor(state, lyapunovFactorDiscrete, a, b, m, n);
}
void discreteReference(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), m = n / 2;
  Generator g;
  Matrix a = discreteStable(g, n);
  const Matrix b = g.dense(m, n);
  for (int j = 0; j < n; ++j) a[j + static_cast<size_t>(j) * n] -= 1.0;
  runSylvester(state, 'C', 'N', a, a, negativeGram(b, m, n), n);
}

// Diagonals of modulus 2.5 ... 3 with phases within pi/8 keep the coefficients of both
// equations well away from zero.
Matrix steinTriangle(Generator& g, int n) {
  return g.triangular(n, 1.0,
                      [&] { return std::polar(g.uniform(2.5, 3.0), g.uniform(-0.39, 0.39)); });
}

void steinModule(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Generator g;
  const Matrix a = steinTriangle(g, n), b = steinTriangle(g, n), c0 = g.dense(n, n);
  Matrix x = c0;
  f_int info = 0;
  for (auto _ : state) {
    std::memcpy(x.data(), c0.data(), c0.size() * sizeof(cplx));
    solveTriangularStein(n, n, 1, raw(a), raw(b), raw(x), &info);
    benchmark::DoNotOptimize(x.data());
  }
  if (info != 0) state.SkipWithError("zero coefficient");
}
void steinReference(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Generator g;
  const Matrix a = steinTriangle(g, n), b = steinTriangle(g, n), c0 = g.dense(n, n);
  runSylvester(state, 'N', 'C', a, b, c0, n);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {50, 100, 200, 400, 800}) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(continuousModule)->Name("LyapunovContinuous/module")->Apply(sizes);
BENCHMARK(continuousReference)->Name("LyapunovContinuous/reference")->Apply(sizes);
BENCHMARK(discreteModule)->Name("LyapunovDiscrete/module")->Apply(sizes);
BENCHMARK(discreteReference)->Name("LyapunovDiscrete/reference")->Apply(sizes);
BENCHMARK(steinModule)->Name("Stein/module")->Apply(sizes);
BENCHMARK(steinReference)->Name("Stein/reference")->Apply(sizes);

}  // namespace
