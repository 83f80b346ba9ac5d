#!/usr/bin/env bash
# Batch throughput of the tool beside the bare library loop on the same systems, on one
# core and on all, at n = 10, 30 and 150, the Python loop, and one 400-state request
# timed from process start (bench/throughput.py prints the table and says what each
# column is). A Release build in build-bench/. Extra arguments go to throughput.py
# (e.g. --cores 8 --repeat 1 --scale 0.2 --sizes 10). The BLAS is the one the loader
# finds: choose another with LD_LIBRARY_PATH, as for the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-bench  # the preset "bench" of CMakePresets.json
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null
/usr/bin/python3 bench/throughput.py --build "$dir" "$@"
