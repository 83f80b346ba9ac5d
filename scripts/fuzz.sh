#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers)
# and runs each for a fixed time on its committed corpus: scripts/fuzz.sh [SECONDS].
# New inputs go to build-fuzz/new-<target>/, never into the committed corpus; a crash
# leaves its input in build-fuzz/ (keep it in fuzz/corpus/<target>/ once fixed).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
dir=build-fuzz  # the preset "fuzz" of CMakePresets.json
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
export OPENBLAS_NUM_THREADS=1
for target in entry reader mat; do
  [ -x "$dir/${target}_fuzzer" ] || continue
  mkdir -p "$dir/new-$target"
  echo "== ${target}_fuzzer for ${seconds}s"
  (cd "$dir" && "./${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    "new-$target" "../fuzz/corpus/$target" 2>&1 | grep -E 'stat::number_of_executed_units|stat::new_units_added|ERROR|SUMMARY|Done' || true)
  (cd "$dir" && ls crash-* leak-* timeout-* oom-* 2>/dev/null) && { echo "the fuzzer found a failing input"; exit 1; }
done
exit 0
