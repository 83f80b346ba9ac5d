// Hessenberg reduction of state-space models (standard and descriptor, real and
// complex, B and C transformed or the factors formed) beside the plain LAPACK
// reduction of the same data: dgehrd/zgehrd alone for the standard branch;
// dgeqrf/zgeqrf, dormqr/zunmqr on A and dgghrd/zgghrd (with the two factors
// accumulated, as the descriptor branch needs them) for the descriptor branch. The
// difference is what the routine adds: the transformation of B and C or the formed
// factors, and the two products of the descriptor branch. Both sides copy the input
// matrices into their work arrays in every iteration.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "hessenberg.h"
#include "library_calls.h"
#include "workspace.h"

namespace {

// Columns of B and rows of C in apply mode.
const f_int inputs = 4, outputs = 4;

struct Model {
  f_int n;
  std::vector<double> a, e, b, c;  // interleaved for a complex model
};

Model makeModel(f_int n, bool complex) {
  std::mt19937_64 gen(static_cast<unsigned long long>(n) * 7919 + complex);
  std::normal_distribution<double> normal;
  const std::size_t w = complex ? 2 : 1, nn = static_cast<std::size_t>(n) * n;
  auto fill = [&](std::size_t count) {
    std::vector<double> x(w * count);
    for (double& v : x) v = normal(gen);
    return x;
  };
  Model x{n, fill(nn), fill(nn), {}, {}};
  x.b = fill(static_cast<std::size_t>(n) * inputs);
  x.c = fill(static_cast<std::size_t>(outputs) * n);
  return x;
}

void moduleCase(benchmark::State& state, bool complex, bool descriptor, bool apply) {
  const f_int n = static_cast<f_int>(state.range(0));
  const Model x = makeModel(n, complex);
  const std::size_t w = complex ? 2 : 1, nn = static_cast<std::size_t>(n) * n;
  std::vector<double> a(x.a.size()), e(x.e.size());
  std::vector<double> b(apply ? x.b.size() : w * nn), c(apply ? x.c.size() : w * nn);
  const double alpha[2] = {1.0, 0.0}, beta[2] = {0.0, 0.0};
  auto routine = complex ? reduceToHessenbergComplex : reduceToHessenberg;
  for (auto _ : state) {
    a = x.a;
    e = x.e;
    if (apply) {
      b = x.b;
      c = x.c;
    }
    routine(a.data(), descriptor ? e.data() : nullptr, n, apply, b.data(), apply ? inputs : n,
            apply, c.data(), outputs, beta, alpha);
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    benchmark::DoNotOptimize(c.data());
  }
}

void referenceCase(benchmark::State& state, bool complex, bool descriptor) {
  const f_int n = static_cast<f_int>(state.range(0));
  const Model x = makeModel(n, complex);
  const std::size_t w = complex ? 2 : 1, nn = static_cast<std::size_t>(n) * n;
  std::vector<double> a(x.a.size()), e(x.e.size()), tau(w * n), v(w * nn), z(w * nn), work;
  const f_int ilo = 1, ihi = n;
  f_int info = 0;
  auto withWorkspace = [&](auto&& call) {
    work.assign(w * queryWorkspace(1, call), 0.0);
    call(work.data(), static_cast<f_int>(work.size() / w));
  };
  for (auto _ : state) {
    a = x.a;
    if (!descriptor) {
      withWorkspace([&](double* wk, f_int lw) {
        info = (complex ? lapack::zgehrd : lapack::dgehrd)(n, ilo, ihi, a.data(), n, tau.data(), wk,
                                                           lw);
      });
    } else {
      e = x.e;
      withWorkspace([&](double* wk, f_int lw) {
        info = (complex ? lapack::zgeqrf : lapack::dgeqrf)(n, n, e.data(), n, tau.data(), wk, lw);
      });
      withWorkspace([&](double* wk, f_int lw) {
        info = (complex ? lapack::zunmqr : lapack::dormqr)(
            'L', complex ? 'C' : 'T', n, n, n, e.data(), n, tau.data(), a.data(), n, wk, lw);
      });
      info = (complex ? lapack::zgghrd : lapack::dgghrd)('I', 'I', n, ilo, ihi, a.data(), n,
                                                         e.data(), n, v.data(), n, z.data(), n);
    }
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(info);
  }
}

void registerCases() {
  for (bool complex : {false, true}) {
    for (bool descriptor : {false, true}) {
      const std::string kind =
          std::string(complex ? "Complex" : "Real") + (descriptor ? "Descriptor" : "Standard");
      for (bool apply : {true, false}) {
        const std::string subject = kind + (apply ? "Apply" : "Form");
        auto* mod = benchmark::RegisterBenchmark((subject + "/module").c_str(), moduleCase, complex,
                                                 descriptor, apply);
        auto* ref = benchmark::RegisterBenchmark((subject + "/reference").c_str(), referenceCase,
                                                 complex, descriptor);
        for (auto* b : {mod, ref})
          b->Arg(100)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
      }
    }
  }
}

const bool registered = (registerCases(), true);

}  // namespace
