#!/usr/bin/env bash
# The cost of --check beside the plain request, in a Release build on one BLAS thread:
# random real systems (m = p = 2) of the orders given (default 20 50 100 200 300 400);
# CPU seconds per request of the module's call, the null-vector residuals and error
# bounds, the singular value residual they replace, the four perturbed module calls of
# the sensitivity, a whole checked request, and the ratios of a checked request to the
# plain one now (check/x) and with the singular value residual (before/x).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh
OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 "$dir/check_cost" "$dir/pelzarzeros.so" "$@"
