// Complex standard systems: the module's complex path (through the entry, as a host
// calls it) beside SLICOT's complex driver ab08nz followed by zgegv on the same data.
#include <benchmark/benchmark.h>

#include <complex>
#include <cstdlib>
#include <random>
#include <vector>

#include "host.h"
#include "slicot_complex_reference.h"

extern "C" void hxFunction(int nlhs, haArray* plhs[], int nrhs, const haArray* prhs[]);

namespace {

using cplx = std::complex<double>;

struct ComplexSystem {
  int n, m, p;
  std::vector<cplx> a, b, c, d;
};

// Random complex (A, B, C, D) with m = p = 4 and standard normal parts; D = 0, so
// the system has n - 4 finite zeros.
ComplexSystem randomSystem(int n) {
  std::mt19937_64 gen(1234 + n);
  std::normal_distribution<double> normal;
  auto fill = [&](size_t count) {
    std::vector<cplx> x(count);
    for (auto& e : x) e = cplx(normal(gen), normal(gen));
    return x;
  };
  const int m = 4, p = 4;
  ComplexSystem s{n,
                  m,
                  p,
                  fill(size_t(n) * n),
                  fill(size_t(n) * m),
                  fill(size_t(p) * n),
                  std::vector<cplx>(size_t(p) * m)};
  return s;
}

void moduleCase(benchmark::State& state) {
  const ComplexSystem s = randomSystem(static_cast<int>(state.range(0)));
  auto a = host::complexMatrix(s.n, s.n, s.a), b = host::complexMatrix(s.n, s.m, s.b),
       c = host::complexMatrix(s.p, s.n, s.c), d = host::complexMatrix(s.p, s.m, s.d);
  auto e = host::realMatrix(0, 0), tol = host::scalar(0.0);
  const std::vector<const haArray*> inputs = {a.get(), b.get(), c.get(),
                                              d.get(), e.get(), tol.get()};
  for (auto _ : state) {
    host::CallResult r = host::call(&hxFunction, 2, inputs);
    if (!r.ok) {
      state.SkipWithError(r.message.c_str());
      break;
    }
    benchmark::DoNotOptimize(r.outputs[0]->realPart);
  }
}

void referenceCase(benchmark::State& state) {
  const ComplexSystem s = randomSystem(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    slicot_reference::ComplexZeros z = slicot_reference::complexZeros(
        s.n, s.m, s.p, s.a.data(), s.b.data(), s.c.data(), s.d.data(), 0.0);
    benchmark::DoNotOptimize(z.zeros.data());
  }
}

}  // namespace

BENCHMARK(moduleCase)
    ->Name("complex_standard/module")
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(referenceCase)
    ->Name("complex_standard/reference")
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);
