#!/usr/bin/env bash
# The cost model of a Slurm array task (scripts/slurm-batch.sh) in a Release build:
# systems per second per core for small and mid-sized systems, on one core and on
# several, and the fixed cost of starting a task. Extra arguments go to
# batch_cost.py (e.g. --cores 4 --repeat 1 --scale 0.2).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-bench  # the preset "bench" of CMakePresets.json
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null
/usr/bin/python3 bench/batch_cost.py --build "$dir" "$@"
