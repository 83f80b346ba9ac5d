#!/usr/bin/env bash
# Runs the tests labelled "concurrent" (requests on several threads or processes at
# once) and "libraries" (requests at the ends of the shapes and magnitudes, which must
# reach each library with legal arguments) under each BLAS/LAPACK that Debian offers as
# libblas.so.3 / liblapack.so.3, chosen per process with LD_LIBRARY_PATH (the system's
# alternatives stay as they are):
# scripts/test-blas.sh [BUILD_DIR] (default build/, built first). Needs the packages
# libopenblas0-pthread, libopenblas0-serial, libblis4-serial, libblas3 and liblapack3.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
dir="${1:-build}"
configure_build "$dir"
cmake --build "$dir" -j "$(($(nproc) < 8 ? $(nproc) : 8))"
lib="/usr/lib/$(multiarch)"
choices=(
  "$lib/openblas-pthread"
  "$lib/openblas-serial"
  "$lib/blis-serial:$lib/lapack"
  "$lib/blas:$lib/lapack"
)
failed=0
for path in "${choices[@]}"; do
  for d in ${path//:/ }; do
    [ -d "$d" ] || { echo "missing $d (install the package that provides it)"; exit 1; }
  done
  echo "== LD_LIBRARY_PATH=$path: $(LD_LIBRARY_PATH=$path "$dir/pelzar" blas)"
  LD_LIBRARY_PATH="$path${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    ctest --test-dir "$dir" -L 'concurrent|libraries' --output-on-failure -j 4 || failed=1
done
exit "$failed"
