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
  # Any one kind of failing input fails the run (ls with several patterns fails when
  # one of them matches nothing, so it cannot be the test).
  failing=$(cd "$dir" && find . -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) -printf '%f\n' | sort)
  if [ -n "$failing" ]; then
    echo "failing inputs in $dir/ after ${target}_fuzzer:"
    printf '  %s\n' $failing
    exit 1
  fi
done
exit 0
