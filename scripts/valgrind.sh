#!/usr/bin/env bash
# Runs the built tool under valgrind's memcheck over the examples (text, JSON and
# --check), a batch of good and bad lines, a module error and unusable input:
# scripts/valgrind.sh [BUILD_DIR] (default build/, built first). Any memory error or a
# block definitely or indirectly lost fails the run; scripts/valgrind.supp holds the
# known noise of the system's libraries.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
dir="${1:-build}"
configure_build "$dir"
cmake --build "$dir" -j 8 --target pelzar >/dev/null
export OPENBLAS_NUM_THREADS=1
tool="$dir/pelzar"
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# memcheck EXPECTED_STATUS ARGS... (standard input from $input when set)
memcheck() {
  local expected="$1"
  shift
  local status=0
  valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --suppressions=scripts/valgrind.supp \
    "$tool" "$@" <"${input:-/dev/null}" >/dev/null 2>"$log" || status=$?
  if [ "$status" = "$expected" ]; then
    echo "clean: pelzar $* (status $status)"
  else
    echo "FAILED: pelzar $* (status $status, expected $expected)"
    cat "$log"
    failed=1
  fi
}

for f in examples/*.json; do
  memcheck 0 zeros "$f"
  memcheck 0 zeros --json --check "$f"
done
batch=$(mktemp)
trap 'rm -f "$log" "$batch"' EXIT
for f in examples/*.json; do tr -d '\n' <"$f"; echo; done >"$batch"
printf '%s\n' '{"A": [[1, 2, 3], [4, 5, 6]], "B": [[1], [2]], "C": [[1, 2, 3]], "D": 0}' '{"A": [1' '' >>"$batch"
memcheck 2 zeros --batch "$batch" -j 2 --check
input=$batch memcheck 2 zeros --batch - -j 1
# A module error (A not square), a NaN entry and input the tool cannot read.
input=<(echo '{"A": [[1, 2, 3], [4, 5, 6]], "B": [[1], [2]], "C": [[1, 2, 3]], "D": 0}') memcheck 1 zeros --json
input=<(echo '{"A": [[1, "NaN"], [0, 3]], "B": [[1], [1]], "C": [[1, 0]], "D": 0}') memcheck 1 zeros
input=<(echo '{"A": [[1, 2], [3]], "B": 1, "C": 1, "D": 1}') memcheck 2 zeros
memcheck 2 zeros /nonexistent.json
exit "$failed"
