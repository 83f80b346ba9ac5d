#include "pencil_residual.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "fortran.h"
#include "pencil_scaling.h"
#include "workspace.h"

namespace check {

std::vector<double> pencilResiduals(const System& s, const std::vector<cplx>& zeros, int rank,
                                    Zgesvd zgesvdAddress) {
  const auto zgesvd = reinterpret_cast<decltype(&FNAME(zgesvd))>(zgesvdAddress);
  const int n = s.a.rows, m = s.b.cols, p = s.c.rows;
  const int rows = n + p, cols = n + m, k = n + rank;
  std::vector<double> out(zeros.size(), 0.0);
  if (k < 1 || k > std::min(rows, cols)) return out;

  const detail::ScaledSystem scaled = detail::scaledSystem(s);
  // One column of slack: the BLAS's strided zgemv reads one element past the end of the
  // row vectors zgesvd hands it.
  std::vector<cplx> pencil;
  std::vector<double> sv(std::min(rows, cols)), rwork(5 * std::min(rows, cols) + 1);
  const f_int fr = rows, fc = cols, one = 1;
  for (size_t z = 0; z < zeros.size(); ++z) {
    if (!detail::formPencil(scaled, detail::scaledPoint(scaled, zeros[z]), &pencil)) {
      out[z] = std::numeric_limits<double>::infinity();
      continue;
    }
    f_int info = 0;
    auto svd = [&](double* work, f_int length) {
      zgesvd("N", "N", &fr, &fc, reinterpret_cast<double*>(pencil.data()), &fr, sv.data(), nullptr,
             &one, nullptr, &one, work, &length, rwork.data(), &info, 1, 1);
    };
    // At least the documented 2 min(m, n) + max(m, n) elements.
    const f_int lwork = queryWorkspace(2 * std::min(rows, cols) + std::max(rows, cols), svd);
    std::vector<cplx> work(static_cast<std::size_t>(lwork));
    svd(reinterpret_cast<double*>(work.data()), lwork);
    if (info != 0) {
      out[z] = std::numeric_limits<double>::infinity();
      continue;
    }
    out[z] = sv[0] > 0 ? sv[k - 1] / sv[0] : 0.0;
  }
  return out;
}

}  // namespace check
