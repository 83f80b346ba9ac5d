#!/usr/bin/env bash
# The quick subset of the known-answer set, answered by the tool with --check at tol 0
# and 1e-12; fails unless the judge passes every system.
#   tests/known_answers_subset.sh TOOL DIR    (DIR: bench/known_answers)
set -euo pipefail
tool="$1" dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$dir/generate.py" --quick "$work/systems.jsonl" "$work/answers.jsonl"
for tol in 0 1e-12; do
  "$tool" zeros --check --json --tol "$tol" --batch "$work/systems.jsonl" -j 2 > "$work/results.jsonl"
  /usr/bin/python3 "$dir/judge.py" "$work/answers.jsonl" "$work/results.jsonl" --label "tol $tol" \
    --failures --require-all
done
