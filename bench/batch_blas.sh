#!/usr/bin/env bash
# Batch throughput under each BLAS/LAPACK that Debian offers, in a Release build: for
# the threaded and the serial OpenBLAS, BLIS with the reference LAPACK and the
# reference BLAS/LAPACK (packages libopenblas0-pthread, libopenblas0-serial,
# libblis4-serial, libblas3, liblapack3; a missing one is reported and skipped),
# systems per second of `pelzar zeros --batch` at -j 1 and -j N on small (n = 10) and
# mid-sized (n = 150) systems, beside the same lines on N threads of one process (the
# tool's former workers), and the lines of each -j N run that differ from -j 1. About a minute
# and a half on 8 free cores (best of 2 runs). Extra arguments go to batch_blas.py (e.g.
# --jobs 4 --repeat 3 --scale 0.5).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-bench  # the preset "bench" of CMakePresets.json
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null
/usr/bin/python3 bench/batch_blas.py --build "$dir" "$@"
