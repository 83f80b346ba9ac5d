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
  const int n = s.a.rows, m = s.b.cols, p = s.c.rows;
  const int rows = n + p, cols = n + m, k = n + rank;
  std::vector<double> out(zeros.size(), 0.0);
  if (k < 1 || k > std::min(rows, cols)) return out;

  const detail::ScaledSystem scaled = detail::scaledSystem(s);
  // One column of slack: the BLAS's strided zgemv reads one element past the end of the
  // row vectors zgesvd hands it.
  std::vector<cplx> pencil;
  for (size_t z = 0; z < zeros.size(); ++z) {
    if (!detail::formPencil(scaled, detail::scaledPoint(scaled, zeros[z]), &pencil)) {
      out[z] = std::numeric_limits<double>::infinity();
      continue;
    }
    const std::vector<double> sv = detail::singularValues(&pencil, rows, cols, zgesvdAddress);
    if (sv.empty()) {
      out[z] = std::numeric_limits<double>::infinity();
      continue;
    }
    out[z] = sv[0] > 0 ? sv[k - 1] / sv[0] : 0.0;
  }
  return out;
}

}  // namespace check
