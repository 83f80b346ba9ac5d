#!/usr/bin/env bash
# One task of the job array that scripts/slurm-batch.sh submits:
#   slurm-batch-task.sh WORK PELZAR LINES-PER-TASK
# Task k answers shard k of WORK/shards, whose first line is line k * N + 1 of the
# input, into WORK/parts/k.jsonl, and records pelzar's exit status in WORK/parts/k.rc
# (0, 1 or 2: every line of the shard has its answer). The output is written under
# another name and renamed once complete, so a part exists only when it is whole; a
# task that is killed leaves none, and the merge names it.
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
printf '%s\n' "$status" >"$part.rc"
mv -f -- "$part.partial" "$part.jsonl"
