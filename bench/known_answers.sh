#!/usr/bin/env bash
# The known-answer set: some 400 systems with exact zeros and normal rank
# (bench/known_answers/generate.py), answered by `pelzar zeros --check --json` at tol 0
# and 1e-12 and scored by bench/known_answers/judge.py, one table per tolerance.
#   bash bench/known_answers.sh [TOOL]    (default: the tool of build/)
set -euo pipefail
cd "$(dirname "$0")/.."
tool="${1:-build/pelzar}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/known_answers/generate.py --count-scale 3 "$work/systems.jsonl" "$work/answers.jsonl"
for tol in 0 1e-12; do
  "$tool" zeros --check --json --tol "$tol" --batch "$work/systems.jsonl" > "$work/results.jsonl"
  /usr/bin/python3 bench/known_answers/judge.py "$work/answers.jsonl" "$work/results.jsonl" --label "tol $tol"
  echo
done
