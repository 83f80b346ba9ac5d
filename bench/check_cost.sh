#!/usr/bin/env bash
# The cost of --check beside the plain request, in a Release build on one BLAS thread,
# random real systems (m = p = 2) of the orders given (default 20 50 100 200 300 400):
#  1. inside one process (check_cost): CPU seconds per request of the module's call, the
#     null-vector residuals and error bounds, the singular value residual they replaced,
#     the four perturbed module calls of the sensitivity and a whole checked request,
#     and the ratio of a checked request to the plain one now (check/x) and with the
#     singular value residual (before/x);
#  2. the tool's whole process, `pelzar zeros` against `pelzar zeros --check`.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh
echo "In one process:"
OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 "$dir/check_cost" "$dir/pelzarzeros.so" "$@"
echo
echo "The tool:"
/usr/bin/python3 bench/check_cost_tool.py --build "$dir" "$@"
