// Zeros of random real systems through the entry ("module") beside the bare library
// calls on the same data ("reference"): ab08nd or ag08bd, then dgegv, with their
// workspace queries. The reference is handed the system as the module hands it to the
// routines (B, C, D balanced, E scaled), so that both run the same iterations and the
// difference is what the module adds: copies, norms and scaling of the inputs and the
// host's array handling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "balancing.h"
#include "host.h"
#include "library_calls.h"
#include "workspace.h"

extern "C" void hxFunction(int nlhs, haArray* plhs[], int nrhs, const haArray* prhs[]);

namespace {

// Equal input and output counts make D 4 by 4 and the system pencil square, of order n + 4.
constexpr int kInputs = 4, kOutputs = 4;

struct Data {
  int n, m, p;
  std::vector<double> a, b, c, d, e;
};

// The seed depends only on n and descriptor, so module and reference draw identical data for a
// given size: n = 50 seeds 395950 without E and 395951 with it. The fill order is part of that,
// since all matrices come from one stream. An empty e marks a standard system.
Data randomSystem(int n, bool descriptor) {
  std::mt19937_64 gen(static_cast<unsigned long long>(n) * 7919u + descriptor);
  std::normal_distribution<double> normal;
  Data s{n, kInputs, kOutputs, {}, {}, {}, {}, {}};
  auto fill = [&](std::vector<double>& v, size_t count) {
    v.resize(count);
    for (double& x : v) x = normal(gen);
  };
  fill(s.a, static_cast<size_t>(n) * n);
  fill(s.b, static_cast<size_t>(n) * s.m);
  fill(s.c, static_cast<size_t>(s.p) * n);
  fill(s.d, static_cast<size_t>(s.p) * s.m);
  if (descriptor) fill(s.e, static_cast<size_t>(n) * n);
  return s;
}

void module(benchmark::State& state, bool descriptor) {
  const Data s = randomSystem(static_cast<int>(state.range(0)), descriptor);
  auto a = host::realMatrix(s.n, s.n, s.a), b = host::realMatrix(s.n, s.m, s.b),
       c = host::realMatrix(s.p, s.n, s.c), d = host::realMatrix(s.p, s.m, s.d);
  // A 0 by 0 E stands for the standard case and keeps the tolerance in sixth place.
  auto e = descriptor ? host::realMatrix(s.n, s.n, s.e) : host::realMatrix(0, 0);
  // Must equal the 0.0 tolerance in the reference calls, or the two sides could make different
  // rank decisions.
  auto tol = host::scalar(0.0);
  for (auto _ : state) {
    host::CallResult r =
        host::call(&hxFunction, 2, {a.get(), b.get(), c.get(), d.get(), e.get(), tol.get()});
    if (!r.ok) state.SkipWithError(r.message.c_str());
    benchmark::DoNotOptimize(r.outputs[0]->realPart);
  }
}

// Gives 0 for an empty vector. A NaN entry is passed over, because its comparison with m is false.
double maxAbs(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

// The system as the module passes it to the reduction.
Data balanced(Data s) {
  BalanceFactors f;
  // Adding 1 keeps the reference size positive even when A is zero.
  const double a = maxAbs(s.a) + 1.0;
  computeBalanceFactors(&f.scaleB, &f.scaleC, &f.scaleD, a, maxAbs(s.b), maxAbs(s.c), maxAbs(s.d));
  for (double& x : s.b) x *= f.scaleB;
  for (double& x : s.c) x *= f.scaleC;
  for (double& x : s.d) x *= f.scaleD;
  if (!s.e.empty()) {
    const double eScale = computeDescriptorScale(a, maxAbs(s.e));
    for (double& x : s.e) x *= eScale;
  }
  return s;
}

// Generalized eigenvalues of the leading nu by nu blocks of af and bf, whose columns lie ld apart.
// Both arrays are overwritten. No eigenvectors are requested, hence the null pointers with leading
// dimension 1.
void eigenvalues(f_int nu, double* af, double* bf, f_int ld) {
  std::vector<double> ar(nu), ai(nu), be(nu);
  // One lambda serves the size query and the real call, so their arguments cannot drift apart.
  auto call = [&](double* work, f_int lwork) {
    lapack::dgegv('N', 'N', nu, af, ld, bf, ld, ar.data(), ai.data(), be.data(), nullptr, 1,
                  nullptr, 1, work, lwork);
  };
  std::vector<double> work(queryWorkspace(1, call));
  call(work.data(), static_cast<f_int>(work.size()));
  benchmark::DoNotOptimize(ar.data());
}

void referenceStandard(benchmark::State& state) {
  // Balancing happens once, before the timed loop, so its cost shows up only on the module's side.
  const Data s = balanced(randomSystem(static_cast<int>(state.range(0)), false));
  // u is at least both n + m and n + p, so one leading dimension suits af and bf: 54 for n = 50.
  const f_int n = s.n, m = s.m, p = s.p, u = n + std::max(m, p);
  for (auto _ : state) {
    // The outputs and workspace are allocated in every iteration and are therefore timed. The
    // system itself needs no copy here, since ab08nd only reads it.
    std::vector<double> af(static_cast<size_t>(u) * u), bf(af.size());
    std::vector<f_int> infz(n), kronr(n + m + 1), kronl(n + p + 1), iwork(n + m + p + 1);
    f_int nu, rank, dinfz, nkror, nkrol;
    const f_int lwork = queryWorkspace(1, [&](double* work, f_int lw) {
      slicot::ab08nd('N', n, m, p, s.a.data(), n, s.b.data(), n, s.c.data(), p, s.d.data(), p, &nu,
                     &rank, &dinfz, &nkror, &nkrol, nullptr, nullptr, nullptr, af.data(), u,
                     bf.data(), u, 0.0, nullptr, work, lw);
    });
    std::vector<double> work(lwork);
    slicot::ab08nd('N', n, m, p, s.a.data(), n, s.b.data(), n, s.c.data(), p, s.d.data(), p, &nu,
                   &rank, &dinfz, &nkror, &nkrol, infz.data(), kronr.data(), kronl.data(),
                   af.data(), u, bf.data(), u, 0.0, iwork.data(), work.data(), lwork);
    // ab08nd leaves a pencil of order nu in af and bf whose eigenvalues are the finite zeros. With
    // nu = 0 there are none to compute.
    if (nu > 0) eigenvalues(nu, af.data(), bf.data(), u);
  }
}

void referenceDescriptor(benchmark::State& state) {
  const Data s = balanced(randomSystem(static_cast<int>(state.range(0)), true));
  const f_int n = s.n, m = s.m, p = s.p;
  for (auto _ : state) {
    // ag08bd overwrites all five matrices.
    std::vector<double> a = s.a, e = s.e, b = s.b, c = s.c, d = s.d;
    std::vector<f_int> infz(n + 1), kronr(n + m + 1), infe(n + m + p + 1), kronl(n + p + 1),
        iwork(n + m + p + 1);
    f_int nfz, nrank, niz, dinfz, nkror, ninfe, nkrol;
    // The size query gets null for A, E and the integer arrays, as it computes only the workspace
    // length.
    const f_int lwork = queryWorkspace(1, [&](double* work, f_int lw) {
      slicot::ag08bd('N', n, n, m, p, nullptr, n, nullptr, n, b.data(), n, c.data(), p, d.data(), p,
                     &nfz, &nrank, &niz, &dinfz, &nkror, &ninfe, &nkrol, nullptr, nullptr, nullptr,
                     nullptr, 0.0, nullptr, work, lw);
    });
    std::vector<double> work(lwork);
    slicot::ag08bd('N', n, n, m, p, a.data(), n, e.data(), n, b.data(), n, c.data(), p, d.data(), p,
                   &nfz, &nrank, &niz, &dinfz, &nkror, &ninfe, &nkrol, infz.data(), kronr.data(),
                   infe.data(), kronl.data(), 0.0, iwork.data(), work.data(), lwork);
    // The reduced pencil of order nfz has replaced the leading parts of a and e, so they go on to
    // dgegv with their original leading dimension n.
    if (nfz > 0) eigenvalues(nfz, a.data(), e.data(), n);
  }
}

// Module and reference alternate size by size, so that a drift of the machine's speed
// reaches both alike.
const int kRegistered = [] {
  // Runs during static initialization, so the benchmarks are registered before main starts.
  for (int n : {50, 100, 200, 400, 800}) {
    auto add = [n](benchmark::internal::Benchmark* b) {
      // Arg(n) is what state.range(0) returns in the benchmark functions. Wall-clock time is
      // reported.
      b->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime();
      // Large sizes get a fixed count to bound the run time: 5 iterations at 400, 2 at 800. Below
      // 400 the library picks the count.
      if (n >= 400) b->Iterations(n >= 800 ? 2 : 5);
    };
    add(benchmark::RegisterBenchmark("real_standard/module", module, false));
    add(benchmark::RegisterBenchmark("real_standard/reference", referenceStandard));
    add(benchmark::RegisterBenchmark("real_descriptor/module", module, true));
    add(benchmark::RegisterBenchmark("real_descriptor/reference", referenceDescriptor));
  }
  return 0;
}();

}  // namespace
