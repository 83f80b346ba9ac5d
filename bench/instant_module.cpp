// A stand-in module for bench/throughput.sh: it answers every request at once, with as
// many zeros as the module finds for the benchmark's random systems (n - min(m, p), two
// of every three with an imaginary part, 17 significant digits each) and that rank, so that a
// batch through it costs what the tool itself does for each system (reading, the host's
// arrays, the output, the parent) and nothing of the computation.
#include <algorithm>

#include "host_api.h"

extern "C" __attribute__((visibility("default"))) void hxFunction(int nlhs, haArray* plhs[],
                                                                  int nrhs, const haArray* prhs[]) {
  const haSize n = nrhs > 0 ? prhs[0]->dims[0] : 0;
  const haSize m = nrhs > 1 ? prhs[1]->dims[1] : 0;
  const haSize p = nrhs > 2 ? prhs[2]->dims[0] : 0;
  const haSize rank = std::min(m, p);
  const haSize count = n > rank ? n - rank : 0;
  plhs[0] = haCreateDoubleMatrix_730(count, 1, haComplex);
  for (haSize k = 0; k < count; ++k) {
    const double x = 1.2345678901234567 + 0.5 * static_cast<double>(k);
    plhs[0]->realPart[k] = k % 3 == 2 ? -x : x;
    plhs[0]->imagPart[k] = k % 3 == 2 ? 0.0 : 0.98765432109876543 * (k % 3 == 0 ? x : -x);
  }
  haFreeImagIfZero(plhs[0]);
  if (nlhs > 1) plhs[1] = haCreateDoubleScalar(static_cast<double>(rank));
}
