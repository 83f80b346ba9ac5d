// The bare library loop that the tool's batch is measured against: the zeros of real
// standard systems by ab08nd and dgegv, each call with its workspace query and its
// arrays allocated per system, nothing else. The systems come from a binary file
// written by bench/throughput.py (the same systems as its JSON Lines file):
//
//   int32 count, n, m, p; then per system A (n x n), B (n x m), C (p x n), D (p x m),
//   column-major doubles.
//
// raw_loop FILE [K N] solves the systems K, K+N, K+2N, ... (all without K N). B, C and D
// are balanced as the module balances them before the clock starts, so that the
// library routines run the module's iterations. Prints one line:
//
//   <systems> <zeros found> <loop start> <loop end> <loop CPU seconds>
//
// with the start and end in seconds of CLOCK_MONOTONIC, comparable between processes.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "balancing.h"
#include "fortran.h"

namespace {

double now(clockid_t clock = CLOCK_MONOTONIC) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double maxAbs(const double* x, std::size_t count) {
  double m = 0;
  for (std::size_t k = 0; k < count; ++k) m = std::max(m, std::fabs(x[k]));
  return m;
}

// The zeros of one system: ab08nd, then dgegv on the reduced pencil. Returns their count.
int zerosOf(f_int n, f_int m, f_int p, const double* a, const double* b, const double* c,
            const double* d) {
  const f_int u = n + std::max(m, p), lda = std::max(1, n), ldc = std::max(1, p);
  std::vector<double> af(static_cast<std::size_t>(u) * u), bf(af.size());
  std::vector<f_int> infz(n), kronr(n + m + 1), kronl(n + p + 1), iwork(n + m + p + 1);
  f_int nu = 0, rank = 0, dinfz = 0, nkror = 0, nkrol = 0, info = 0, lwork = -1;
  double tol = 0.0, query = 0;
  FNAME(ab08nd)
  ("N", &n, &m, &p, a, &lda, b, &lda, c, &ldc, d, &ldc, &nu, &rank, &dinfz, &nkror, &nkrol, nullptr,
   nullptr, nullptr, af.data(), &u, bf.data(), &u, &tol, nullptr, &query, &lwork, &info, 1);
  lwork = static_cast<f_int>(query);
  std::vector<double> work(static_cast<std::size_t>(std::max<f_int>(lwork, 1)));
  FNAME(ab08nd)
  ("N", &n, &m, &p, a, &lda, b, &lda, c, &ldc, d, &ldc, &nu, &rank, &dinfz, &nkror, &nkrol,
   infz.data(), kronr.data(), kronl.data(), af.data(), &u, bf.data(), &u, &tol, iwork.data(),
   work.data(), &lwork, &info, 1);
  if (info != 0 || nu <= 0) return 0;
  std::vector<double> ar(nu), ai(nu), be(nu);
  const f_int one = 1;
  lwork = -1;
  FNAME(dgegv)
  ("N", "N", &nu, af.data(), &u, bf.data(), &u, ar.data(), ai.data(), be.data(), nullptr, &one,
   nullptr, &one, &query, &lwork, &info, 1, 1);
  lwork = static_cast<f_int>(query);
  work.assign(static_cast<std::size_t>(std::max<f_int>(lwork, 1)), 0.0);
  FNAME(dgegv)
  ("N", "N", &nu, af.data(), &u, bf.data(), &u, ar.data(), ai.data(), be.data(), nullptr, &one,
   nullptr, &one, work.data(), &lwork, &info, 1, 1);
  return info == 0 ? nu : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: raw_loop FILE [K N]\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  std::int32_t head[4];
  if (!f || std::fread(head, sizeof head, 1, f) != 1) {
    std::fprintf(stderr, "raw_loop: cannot read %s\n", argv[1]);
    return 2;
  }
  const long count = head[0];
  const f_int n = head[1], m = head[2], p = head[3];
  const std::size_t nn = static_cast<std::size_t>(n) * n, nm = static_cast<std::size_t>(n) * m,
                    pn = static_cast<std::size_t>(p) * n, pm = static_cast<std::size_t>(p) * m,
                    each = nn + nm + pn + pm;
  const long k0 = argc == 4 ? std::atol(argv[2]) : 0, step = argc == 4 ? std::atol(argv[3]) : 1;

  std::vector<double> data;
  std::vector<double> one(each);
  for (long s = 0; s < count; ++s) {
    if (std::fread(one.data(), sizeof(double), each, f) != each) {
      std::fprintf(stderr, "raw_loop: %s ends early\n", argv[1]);
      return 2;
    }
    if (s % step != k0) continue;
    double* a = one.data();
    double *b = a + nn, *c = b + nm, *d = c + pn;
    BalanceFactors g{};
    computeBalanceFactors(&g.scaleB, &g.scaleC, &g.scaleD, maxAbs(a, nn) + 1.0, maxAbs(b, nm),
                          maxAbs(c, pn), maxAbs(d, pm));
    for (std::size_t k = 0; k < nm; ++k) b[k] *= g.scaleB;
    for (std::size_t k = 0; k < pn; ++k) c[k] *= g.scaleC;
    for (std::size_t k = 0; k < pm; ++k) d[k] *= g.scaleD;
    data.insert(data.end(), one.begin(), one.end());
  }
  std::fclose(f);

  const long mine = static_cast<long>(data.size() / each);
  long zeros = 0;
  const double start = now(), cpuStart = now(CLOCK_PROCESS_CPUTIME_ID);
  for (long s = 0; s < mine; ++s) {
    const double* a = data.data() + static_cast<std::size_t>(s) * each;
    zeros += zerosOf(n, m, p, a, a + nn, a + nn + nm, a + nn + nm + pn);
  }
  const double end = now(), cpu = now(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
  std::printf("%ld %ld %.9f %.9f %.9f\n", mine, zeros, start, end, cpu);
  return 0;
}
