#!/usr/bin/env bash
# Builds the benchmarks in Release mode and prints their tables. Each benchmark program
# bench_* names its cases Subject/variant/size with variant "module" (our code) or
# "reference" (the raw library calls on the same data); table.py pairs them and prints
# the ratio. Extra arguments go to every program (e.g. --benchmark_filter=real).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-bench  # the preset "bench" of CMakePresets.json
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null
export OPENBLAS_NUM_THREADS="${OPENBLAS_NUM_THREADS:-1}"
for prog in "$dir"/bench_*; do
  [ -x "$prog" ] || continue
  echo "== $(basename "$prog")"
  "$prog" --benchmark_format=json --benchmark_min_time=0.2 "$@" > "$dir/$(basename "$prog").json"
  /usr/bin/python3 bench/table.py "$dir/$(basename "$prog").json"
  echo
done
# The Python binding's per-call overhead over the raw module call (bench/python_overhead.py).
if [ -d "$dir/python/pelzar" ]; then
  echo "== python_overhead"
  PYTHONPATH="$dir/python" /usr/bin/python3 bench/python_overhead.py
fi
# Many small systems: zeros_many and a Python loop beside the raw loop (bench/python_many.py).
if [ -d "$dir/python/pelzar" ]; then
  echo "== python_many"
  PYTHONPATH="$dir/python" /usr/bin/python3 bench/python_many.py
fi
