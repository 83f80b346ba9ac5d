#!/usr/bin/env bash
# One task of the job array that scripts/slurm-batch.sh submits:
#   slurm-batch-task.sh WORK PELZAR LINES-PER-TASK
# Task k answers shard k of WORK/shards, whose first line is line k * N + 1 of the
# input, into WORK/parts/k.jsonl, and records pelzar's exit status in WORK/parts/k.rc
# (0, 1 or 2). A part counts only when it holds one answer per line the shard should
# have (status 2 also means that the tool could not start or could not write): the
# output is written under another name and renamed once its count is right, so a part
# exists only when it is whole; a task that is killed or falls short leaves none, and
# the merge names it.
set -euo pipefail
[ "$#" -eq 3 ] || { echo "usage: slurm-batch-task.sh WORK PELZAR LINES-PER-TASK" >&2; exit 2; }
work="$1"
pelzar="$2"
lines_per_task="$3"
k="${SLURM_ARRAY_TASK_ID:?runs as a task of a Slurm job array}"
name="$(printf '%07d' "$k")"
shard="$work/shards/$name.jsonl"
if [ ! -f "$shard" ]; then
  echo "task $k: no shard $shard (the input has $(cat -- "$work/tasks") tasks, 0 to the last but one)" >&2
  exit 3
fi
part="$work/parts/$name"
rm -f -- "$part.jsonl" "$part.rc"
first=$((k * lines_per_task + 1))
status=0
"$pelzar" zeros --batch "$shard" -j "${SLURM_CPUS_PER_TASK:-1}" --first-line "$first" \
  >"$part.partial" || status=$?
case "$status" in
  0 | 1 | 2) ;;
  *)
    echo "task $k: pelzar exited with status $status; no output for lines $first to $((first + lines_per_task - 1))" >&2
    exit "$status"
    ;;
esac
# The lines this shard should hold: N, or what is left of the input for the last task.
lines="$(cat -- "$work/lines")"
expected=$((lines - k * lines_per_task < lines_per_task ? lines - k * lines_per_task : lines_per_task))
answered="$(wc -l <"$part.partial")"
if [ "$answered" -ne "$expected" ]; then
  echo "task $k: pelzar (status $status) answered $answered of the $expected lines $first to $((first + expected - 1)); no output" >&2
  rm -f -- "$part.partial"
  exit 4
fi
printf '%s\n' "$status" >"$part.rc"
mv -f -- "$part.partial" "$part.jsonl"
