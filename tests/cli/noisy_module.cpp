// A stand-in module for the tool's tests: it prints on standard output the way a
// library's error handler can (through stdio and on descriptor 1 directly), says
// on standard error which BLAS thread setting it was loaded with, and answers every
// request with the zero 1.5 and rank 7.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host_api.h"

__attribute__((constructor)) static void reportBlasThreads() {
  const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
  std::fprintf(stderr, "noisy module loaded with OPENBLAS_NUM_THREADS=%s\n",
               threads ? threads : "(unset)");
}

extern "C" __attribute__((visibility("default"))) void hxFunction(int nlhs, haArray* plhs[], int,
                                                                  const haArray*[]) {
  std::printf(" ** On entry to NOISY parameter number  1 had an illegal value\n");
  std::fflush(stdout);
  const char raw[] = "noise written on descriptor 1\n";
  if (write(1, raw, sizeof raw - 1) < 0) std::abort();
  plhs[0] = haCreateDoubleMatrix_730(1, 1, haComplex);
  plhs[0]->realPart[0] = 1.5;
  haFreeImagIfZero(plhs[0]);
  if (nlhs > 1) plhs[1] = haCreateDoubleScalar(7.0);
}
