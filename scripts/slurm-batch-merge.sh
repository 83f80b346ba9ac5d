#!/usr/bin/env bash
# The merge job that scripts/slurm-batch.sh submits after the job array:
#   slurm-batch-merge.sh WORK OUTPUT
# When every task left its part with one answer per line of its shard (the counts are
# compared here again, so a part cut short is never merged), concatenates WORK/parts in task order into OUTPUT
# (written under another name and renamed, so OUTPUT is whole or absent) and exits
# with the status a single `pelzar zeros --batch` run over the input has: 2 when some
# line could not be read, else 1 when some line got a module error, else 0. When some
# task left no part, names each with its lines and exits with 3, OUTPUT untouched.
# Running it again gives the same OUTPUT; it can also be run by hand. The status is
# also written to WORK/merge-JOBID.status, for slurm-batch.sh --wait.
set -euo pipefail
[ "$#" -eq 2 ] || { echo "usage: slurm-batch-merge.sh WORK OUTPUT" >&2; exit 2; }
work="$1"
output="$2"
tasks="$(cat -- "$work/tasks")"
lines="$(cat -- "$work/lines")"
lines_per_task="$(tail -n 1 -- "$work/input")"
status_file="$work/merge-${SLURM_JOB_ID:-manual}.status"
rm -f -- "$status_file"

finish() {
  printf '%s\n' "$1" >"$status_file"
  exit "$1"
}

status=0
missing=()
for ((k = 0; k < tasks; k++)); do
  part="$work/parts/$(printf '%07d' "$k")"
  expected=$((lines - k * lines_per_task < lines_per_task ? lines - k * lines_per_task : lines_per_task))
  answered=-1
  [ -f "$part.jsonl" ] && answered="$(wc -l <"$part.jsonl")"
  if [ -f "$part.jsonl" ] && [ -f "$part.rc" ] && [ "$answered" -ne "$expected" ]; then
    missing+=("$k")
    echo "task $k (lines $((k * lines_per_task + 1)) to $((k * lines_per_task + expected))): $answered answers for $expected lines"
  elif [ -f "$part.jsonl" ] && [ -f "$part.rc" ]; then
    rc="$(cat -- "$part.rc")"
    if [ "$rc" = 2 ]; then
      status=2
    elif [ "$rc" = 1 ] && [ "$status" = 0 ]; then
      status=1
    fi
  else
    missing+=("$k")
    last=$(((k + 1) * lines_per_task))
    echo "task $k (lines $((k * lines_per_task + 1)) to $((last < lines ? last : lines))): no complete output"
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  list="$(IFS=,; echo "${missing[*]}")"
  echo "$output not written: ${#missing[@]} of $tasks tasks did not finish (their logs are in $work/logs)."
  echo "Resubmit them with: scripts/slurm-batch.sh INPUT OUTPUT --lines-per-task $lines_per_task -- --array=$list"
  finish 3
fi

partial="$(mktemp -- "$work/output.XXXXXX")"
trap 'rm -f -- "$partial"' EXIT
(cd -- "$work/parts" && seq -f '%07.0f.jsonl' 0 "$((tasks - 1))" | xargs -d '\n' cat --) >"$partial"
chmod --reference="$work/parts/0000000.jsonl" -- "$partial"
mv -f -- "$partial" "$output"
trap - EXIT
failed="$(grep -c '^{"line": ' -- "$output" || true)"
echo "$output: $(wc -l <"$output") answers from $tasks tasks, $failed of them errors."
finish "$status"
