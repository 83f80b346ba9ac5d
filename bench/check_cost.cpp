// The cost of --check beside the plain request, step by step, on random real systems
// (m = p = 2, D random, E = I): CPU seconds per request of the module's call, of the
// null-vector figures (residuals, error bounds), of the singular value residual that
// they replace, and of the sensitivity's four perturbed module calls, and the ratio of a
// checked request (with either residual) to the plain one. The singular value residual
// is measured up to n = 300 (it grows as n^4). Run it on one BLAS thread
// (bench/check_cost.sh does).
//
//   check_cost MODULE [n ...]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host.h"
#include "lapack_routines.h"
#include "pencil_residual.h"
#include "pipeline.h"
#include "residual_check.h"
#include "sensitivity_check.h"

namespace {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

pelzar::SystemArrays randomSystem(int n, int m, int p, std::mt19937_64& gen) {
  std::normal_distribution<double> normal;
  auto draw = [&](int r, int c) {
    std::vector<double> v(static_cast<std::size_t>(r) * c);
    for (double& x : v) x = normal(gen);
    return host::realMatrix(r, c, v);
  };
  pelzar::SystemArrays s;
  s.a = draw(n, n);
  s.b = draw(n, m);
  s.c = draw(p, n);
  s.d = draw(p, m);
  s.e = host::realMatrix(0, 0);
  s.tol = host::scalar(0.0);
  return s;
}

check::Matrix checkMatrix(const haArray* a) {
  check::Matrix m;
  m.rows = static_cast<int>(a->dims[0]);
  m.cols = static_cast<int>(a->dims[1]);
  m.v.assign(a->realPart, a->realPart + a->dims[0] * a->dims[1]);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: check_cost MODULE [n ...]\n");
    return 2;
  }
  std::string error;
  hxEntry entry = host::loadModule(argv[1], &error);
  if (!entry) {
    std::fprintf(stderr, "cannot load the module: %s\n", error.c_str());
    return 2;
  }
  const check::Lapack lapack = check::findLapack(&error);
  if (!lapack.zgesvd) {
    std::fprintf(stderr, "no LAPACK: %s\n", error.c_str());
    return 2;
  }
  std::vector<int> sizes;
  for (int k = 2; k < argc; ++k) sizes.push_back(std::atoi(argv[k]));
  if (sizes.empty()) sizes = {20, 50, 100, 200, 300, 400};

  std::printf("%5s %6s %10s %10s %10s %10s %10s %8s %8s\n", "n", "zeros", "plain s", "vectors s",
              "svd s", "perturb s", "check s", "check/x", "before/x");
  std::mt19937_64 gen(2026);
  for (int n : sizes) {
    // Enough requests for about a second of plain calls, at least 2.
    const int count = n <= 50 ? 20 : n <= 200 ? 6 : 2;
    // The singular value residual grows as n^4: measured up to n = 300 only.
    const bool measureSvd = n <= 300;
    double plain = 0, vectors = 0, svd = 0, perturb = 0, checked = 0;
    std::size_t zeros = 0;
    for (int k = 0; k < count; ++k) {
      const pelzar::SystemArrays s = randomSystem(n, 2, 2, gen);
      pelzar::AnswerOptions plainOptions;
      plainOptions.entry = entry;
      double t = cpuSeconds();
      pelzar::Outcome o = pelzar::answer(s, plainOptions);
      plain += cpuSeconds() - t;
      zeros += o.zeros.size();

      pelzar::Outcome v = o;
      t = cpuSeconds();
      pelzar::addNullVectorFigures(s, lapack, true, false, &v);
      vectors += cpuSeconds() - t;

      if (measureSvd) {
        const check::System sys{checkMatrix(s.a.get()), checkMatrix(s.b.get()),
                                checkMatrix(s.c.get()), checkMatrix(s.d.get()), {}};
        t = cpuSeconds();
        const std::vector<double> r =
            check::pencilResiduals(sys, o.zeros, static_cast<int>(o.rank), lapack.zgesvd);
        svd += cpuSeconds() - t;
        if (r.size() != o.zeros.size()) return 1;
      }

      t = cpuSeconds();
      pelzar::addSensitivities(entry, s, &v);
      perturb += cpuSeconds() - t;

      pelzar::AnswerOptions checkOptions = plainOptions;
      checkOptions.check = true;
      checkOptions.lapack = lapack;
      t = cpuSeconds();
      pelzar::Outcome c = pelzar::answer(s, checkOptions);
      checked += cpuSeconds() - t;
      if (c.zeros.size() != o.zeros.size()) return 1;
    }
    const double before = plain + svd + perturb;
    std::printf("%5d %6zu %10.4f %10.4f ", n, zeros / count, plain / count, vectors / count);
    if (measureSvd)
      std::printf("%10.4f", svd / count);
    else
      std::printf("%10s", "-");
    std::printf(" %10.4f %10.4f %8.2f ", perturb / count, checked / count, checked / plain);
    if (measureSvd)
      std::printf("%8.2f\n", before / plain);
    else
      std::printf("%8s\n", "-");
    std::fflush(stdout);
  }
  return 0;
}
