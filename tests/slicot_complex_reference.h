// An independent reference for complex zeros: SLICOT's complex driver ab08nz (no
// balancing, its own default tolerance) followed by zgegv on the pencil it returns.
// Shared by the tests and the benchmarks.
#pragma once

#include <algorithm>
#include <complex>
#include <vector>

#include "library_calls.h"

namespace slicot_reference {

struct ComplexZeros {
  std::vector<std::complex<double>> zeros;
  int rank = -1;
  int info = 0;  // of ab08nz
};

// Zeros and normal rank of (A, B, C, D), each column-major with its row count as
// leading dimension (complex<double> is the interleaved layout).
inline ComplexZeros complexZeros(int n, int m, int p, const std::complex<double>* a,
                                 const std::complex<double>* b, const std::complex<double>* c,
                                 const std::complex<double>* d, double tol) {
  using cplx = std::complex<double>;
  const f_int fn = n, fm = m, fp = p, lda = std::max(1, n), ldc = std::max(1, p),
              ldaf = std::max(1, n + m), ldbf = std::max(1, n + p);
  // One column of slack each: OpenBLAS's zgemv kernel reads one stride past the rows
  // that the reduction hands it.
  std::vector<cplx> af(static_cast<size_t>(ldaf) * (n + std::min(m, p) + 1));
  std::vector<cplx> bf(static_cast<size_t>(ldbf) * (n + m + 1));
  std::vector<f_int> infz(n + 1), kronr(std::max(n, m) + 1), kronl(std::max(n, p) + 1),
      iwork(std::max(m, p) + 1);
  std::vector<double> dwork(std::max(n, 2 * std::max(m, p)) + 1);
  f_int nu = 0, rank = 0, dinfz = 0, nkror = 0, nkrol = 0, info = 0;
  auto d2 = [](const cplx* x) { return reinterpret_cast<const double*>(x); };
  auto w2 = [](cplx* x) { return reinterpret_cast<double*>(x); };
  auto reduce = [&](cplx* zwork, f_int lzwork) {
    info = slicot::ab08nz('N', fn, fm, fp, d2(a), lda, d2(b), lda, d2(c), ldc, d2(d), ldc, &nu,
                          &rank, &dinfz, &nkror, &nkrol, infz.data(), kronr.data(), kronl.data(),
                          w2(af.data()), ldaf, w2(bf.data()), ldbf, tol, iwork.data(), dwork.data(),
                          w2(zwork), lzwork);
  };
  cplx query = 0.0;
  reduce(&query, -1);
  std::vector<cplx> zwork(std::max(1, static_cast<int>(query.real())));
  reduce(zwork.data(), static_cast<f_int>(zwork.size()));

  ComplexZeros result;
  result.rank = rank;
  result.info = info;
  if (info != 0 || nu == 0) return result;
  std::vector<cplx> alpha(nu), beta(nu);
  std::vector<double> rwork(8 * static_cast<size_t>(nu));
  const f_int one = 1;
  auto eigenvalues = [&](cplx* work, f_int lwork) {
    lapack::zgegv('N', 'N', nu, w2(af.data()), ldaf, w2(bf.data()), ldbf, w2(alpha.data()),
                  w2(beta.data()), nullptr, one, nullptr, one, w2(work), lwork, rwork.data());
  };
  eigenvalues(&query, -1);
  std::vector<cplx> work(std::max(1, static_cast<int>(query.real())));
  eigenvalues(work.data(), static_cast<f_int>(work.size()));
  for (f_int k = 0; k < nu; ++k) result.zeros.push_back(alpha[k] / beta[k]);
  return result;
}

}  // namespace slicot_reference
