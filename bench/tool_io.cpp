// The tool's three steps on one system of 10 to 1000 states: reading its JSON text into the host
// arrays, the module's call, and printing the result (text and JSON). The share of
// the time spent outside the module is (read + print) / (read + solve + print);
// bench/tool.sh prints it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "format.h"
#include "module_call.h"
#include "system_reader.h"

extern "C" void hxFunction(int nlhs, haArray* plhs[], int nrhs, const haArray* prhs[]);

namespace {

constexpr int kInputs = 4, kOutputs = 4;

// A random n-state system as the tool reads it: rows of 17-digit numbers.
std::string systemText(int n) {
  std::mt19937_64 gen(static_cast<unsigned long long>(n) * 104729u);
  std::normal_distribution<double> normal;
  auto matrix = [&](int rows, int cols) {
    std::string s = "[";
    char buf[32];
    for (int i = 0; i < rows; ++i) {
      s += i ? ",\n [" : "[";
      for (int j = 0; j < cols; ++j) {
        std::snprintf(buf, sizeof buf, j ? ", %.17g" : "%.17g", normal(gen));
        s += buf;
      }
      s += "]";
    }
    return s + "]";
  };
  return "{\"A\": " + matrix(n, n) + ",\n\"B\": " + matrix(n, kInputs) +
         ",\n\"C\": " + matrix(kOutputs, n) + ",\n\"D\": " + matrix(kOutputs, kInputs) + "}";
}

void toolRead(benchmark::State& state) {
  const std::string text = systemText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pelzar::SystemArrays s = pelzar::readSystem(text);
    benchmark::DoNotOptimize(s.a->realPart);
  }
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void toolSolve(benchmark::State& state) {
  const pelzar::SystemArrays s = pelzar::readSystem(systemText(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    pelzar::Outcome o = pelzar::solve(&hxFunction, s);
    if (!o.ok) state.SkipWithError(o.message.c_str());
    benchmark::DoNotOptimize(o.zeros.data());
  }
}

void toolPrint(benchmark::State& state) {
  const pelzar::SystemArrays s = pelzar::readSystem(systemText(static_cast<int>(state.range(0))));
  const pelzar::Outcome o = pelzar::solve(&hxFunction, s);
  for (auto _ : state) {
    std::string text = pelzar::formatText(o);
    std::string json = pelzar::formatJson(o);
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["zeros"] = static_cast<double>(o.zeros.size());
}

}  // namespace

BENCHMARK(toolRead)
    ->Name("ToolRead")
    ->Arg(10)
    ->Arg(30)
    ->Arg(150)
    ->Arg(400)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(toolSolve)
    ->Name("ToolSolve")
    ->Arg(10)
    ->Arg(30)
    ->Arg(150)
    ->Arg(400)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(toolPrint)
    ->Name("ToolPrint")
    ->Arg(10)
    ->Arg(30)
    ->Arg(150)
    ->Arg(400)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
