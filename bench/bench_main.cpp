// Entry of every benchmark program: records the loaded BLAS/LAPACK, then runs the
// registered cases.
#include <benchmark/benchmark.h>

#include "blas_context.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  addBlasContext();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
