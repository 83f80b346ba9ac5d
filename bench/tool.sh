#!/usr/bin/env bash
# The pelzar tool's own costs, in a Release build:
#  1. read, solve and print of one 400-state and one 1000-state system (bench_tool),
#     with the share of the time spent outside the module;
#  2. batch throughput of 10 000 small systems (n = 10, m = p = 2) on 1 thread and
#     on all cores, the scaling factor, and all cores with the BLAS's own threads
#     left at one per worker (the tool's default) or raised to the core count.
# Extra arguments go to tool_bench.py (e.g. --systems 2000 --repeat 1).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-bench  # the preset "bench" of CMakePresets.json
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null
/usr/bin/python3 bench/tool_bench.py --build "$dir" "$@"
