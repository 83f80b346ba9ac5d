#!/usr/bin/env bash
# Runs a JSON Lines batch of systems as one Slurm job array:
#
#   scripts/slurm-batch.sh INPUT.jsonl OUTPUT.jsonl [--lines-per-task N] [--wait] [-- SBATCH-OPTIONS...]
#
# INPUT is split once into shards of N lines (default 100000) in OUTPUT.parts/, beside
# OUTPUT. One array task per shard runs
#   pelzar zeros --batch SHARD -j "$SLURM_CPUS_PER_TASK" --first-line K
# (K the shard's first line in INPUT), and a merge job that waits for the whole array
# (afterany) concatenates the task outputs in order into OUTPUT, or, when some task did
# not finish, leaves OUTPUT unwritten and names those tasks. OUTPUT then equals what
# `pelzar zeros --batch INPUT` prints.
#
# Without --wait the script returns once both jobs are submitted and prints their ids,
# "ARRAY-JOB-ID MERGE-JOB-ID". With --wait it returns once the merge job has ended,
# prints its report on standard error and exits with its status: 0 every line
# succeeded, 1 some line got a module error, 2 some line could not be read (the
# statuses of `pelzar zeros --batch`), 3 some task did not finish (OUTPUT not written).
# Whether or not it waits, it exits with 4 when it could not run the batch at all: a
# wrong command line, an input or output it cannot use, no Slurm controller, a refused
# submission.
#
# SBATCH-OPTIONS go to both submissions (--partition, --account, --time, ...), after the
# script's own defaults (--cpus-per-task=1, --array=0-LAST), so they override them; the
# merge job gets them without --array. Running the script again with the same INPUT,
# OUTPUT and N reuses the shards and the outputs of the tasks that finished, so
#   scripts/slurm-batch.sh INPUT OUTPUT -- --array=3,7
# reruns only tasks 3 and 7 and merges again; the merge is idempotent.
#
# The tool is $PELZAR when set, else `pelzar` on PATH; the tool, this folder and
# OUTPUT's folder must be visible at the same paths on the compute nodes. Only sbatch,
# scontrol and squeue are used (no accounting database).
set -euo pipefail

here="$(cd "$(dirname -- "${BASH_SOURCE[0]}")" && pwd -P)"
task_script="$here/slurm-batch-task.sh"
merge_script="$here/slurm-batch-merge.sh"

# The batch was not run (distinct from the batch's own statuses 0-2 and from 3, a task
# that did not finish).
readonly not_run=4
usage() {
  echo "usage: slurm-batch.sh INPUT.jsonl OUTPUT.jsonl [--lines-per-task N] [--wait] [-- SBATCH-OPTIONS...]" >&2
  exit "$not_run"
}
die() {
  echo "slurm-batch.sh: $*" >&2
  exit "$not_run"
}

lines_per_task=100000
wait_for_output=0
positional=()
sbatch_options=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --lines-per-task)
      [ "$#" -ge 2 ] || usage
      lines_per_task="$2"
      shift 2
      ;;
    --lines-per-task=*)
      lines_per_task="${1#--lines-per-task=}"
      shift
      ;;
    --wait)
      wait_for_output=1
      shift
      ;;
    --)
      shift
      sbatch_options=("$@")
      break
      ;;
    -h | --help)
      sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
      exit 0
      ;;
    -?*)
      echo "slurm-batch.sh: unknown option $1 (sbatch options go after --)" >&2
      usage
      ;;
    *)
      positional+=("$1")
      shift
      ;;
  esac
done
[ "${#positional[@]}" -eq 2 ] || usage
if ! [[ "$lines_per_task" =~ ^[1-9][0-9]{0,11}$ ]]; then
  echo "slurm-batch.sh: --lines-per-task wants a positive whole number, not '$lines_per_task'" >&2
  usage
fi

input="${positional[0]}"
output="${positional[1]}"
[ -f "$input" ] || die "$input: no such file (INPUT must be a regular file)"
[ -r "$input" ] || die "$input: not readable"
out_dir="$(dirname -- "$output")"
[ -d "$out_dir" ] || die "$out_dir: no such folder (for $output)"
# Absolute paths: the jobs run in the work folder, on other machines.
input="$(cd "$(dirname -- "$input")" && pwd -P)/$(basename -- "$input")"
output="$(cd "$out_dir" && pwd -P)/$(basename -- "$output")"
work="$output.parts"
# A backslash anywhere in an --output path turns sbatch's %-patterns off, and the tasks'
# logs need them.
case "$work" in
  *\\*) die "$work: a backslash in the path of OUTPUT is not supported (sbatch gives it a meaning)" ;;
esac

if [ -n "${PELZAR:-}" ]; then
  pelzar="$PELZAR"
else
  pelzar="$(command -v pelzar)" || die "pelzar not found: put it on PATH or set PELZAR"
fi
[ -x "$pelzar" ] && [ -f "$pelzar" ] || die "$pelzar: not an executable file"
pelzar="$(cd "$(dirname -- "$pelzar")" && pwd -P)/$(basename -- "$pelzar")"

# The controller must answer before anything is copied; its MaxArraySize bounds the
# number of tasks.
config="$(scontrol show config)" || die "scontrol show config failed: no Slurm controller reachable"
max_array="$(awk '$1 == "MaxArraySize" { print $3 }' <<<"$config")"

# What the shards were made from: the input's path, size and modification time, and N.
identity="$(printf '%s\n' "$input" "$(stat -c '%s %.9Y' -- "$input")" "$lines_per_task")"

if [ -e "$work" ]; then
  [ -f "$work/input" ] && [ -f "$work/tasks" ] ||
    die "$work exists but holds no complete set of shards; remove it to start afresh"
  [ "$(cat -- "$work/input")" = "$identity" ] ||
    die "$work holds the shards of another input or --lines-per-task; remove it to start afresh"
  tasks="$(cat -- "$work/tasks")"
  echo "slurm-batch.sh: reusing the $tasks shards in $work" >&2
else
  lines="$(wc -l <"$input")"
  # A last line without its newline is a line too.
  if [ -s "$input" ] && [ "$(tail -c 1 -- "$input" | wc -l)" -eq 0 ]; then
    lines=$((lines + 1))
  fi
  if [ "$lines" -eq 0 ]; then
    : >"$output"
    echo "slurm-batch.sh: $input is empty; wrote an empty $output, submitted nothing" >&2
    exit 0
  fi
  tasks=$(((lines + lines_per_task - 1) / lines_per_task))
  if [ -n "$max_array" ] && [ "$tasks" -gt "$max_array" ]; then
    die "$lines lines at $lines_per_task per task make $tasks tasks, more than this cluster's MaxArraySize ($max_array); use --lines-per-task $(((lines + max_array - 1) / max_array)) or more"
  fi
  # Shard into a fresh folder and rename it into place once complete, so that the
  # work folder either holds every shard or does not exist.
  fresh="$(mktemp -d -- "$work.new.XXXXXX")"
  trap 'rm -rf -- "$fresh"' EXIT
  mkdir -- "$fresh/shards" "$fresh/parts" "$fresh/logs"
  split -l "$lines_per_task" -d -a 7 --additional-suffix=.jsonl -- "$input" "$fresh/shards/"
  made="$(find "$fresh/shards" -type f -name '*.jsonl' | wc -l)"
  [ "$made" -eq "$tasks" ] || die "split made $made shards, $tasks expected"
  printf '%s\n' "$tasks" >"$fresh/tasks"
  printf '%s\n' "$lines" >"$fresh/lines"
  printf '%s\n' "$identity" >"$fresh/input"
  mv -T -- "$fresh" "$work" || die "could not create $work"
  trap - EXIT
  # OUTPUT exists only once complete.
  rm -f -- "$output"
fi

# The merge job takes the same options without the array ones (getopt_long also takes
# the unambiguous prefixes --ar, --arr, --arra).
merge_options=()
skip_next=0
for option in "${sbatch_options[@]}"; do
  if [ "$skip_next" -eq 1 ]; then
    skip_next=0
    continue
  fi
  case "$option" in
    --ar | --arr | --arra | --array | -a) skip_next=1 ;;
    --ar=* | --arr=* | --arra=* | --array=* | -a?*) ;;
    *) merge_options+=("$option") ;;
  esac
done

# Logs go to WORK/logs. sbatch expands its %-patterns over the whole --output path, so
# a % of the path is written %%.
logs="${work//"%"/%%}/logs"
array_id="$(sbatch --parsable --job-name=pelzar-zeros --array="0-$((tasks - 1))" --cpus-per-task=1 \
  --chdir="$work" --output="$logs/task-%A_%a.log" "${sbatch_options[@]}" \
  -- "$task_script" "$work" "$pelzar" "$lines_per_task")" || die "sbatch refused the job array"
array_id="${array_id%%;*}"
if ! merge_id="$(sbatch --parsable --job-name=pelzar-merge --chdir="$work" --output="$logs/merge-%j.log" \
  "${merge_options[@]}" --dependency="afterany:$array_id" \
  -- "$merge_script" "$work" "$output")"; then
  scancel -- "$array_id" || true
  die "sbatch refused the merge job; cancelled the job array $array_id"
fi
merge_id="${merge_id%%;*}"
echo "slurm-batch.sh: job array $array_id over $tasks shards of $lines_per_task lines; merge job $merge_id writes $output" >&2
echo "$array_id $merge_id"

[ "$wait_for_output" -eq 1 ] || exit 0

# Wait for the merge job to leave the controller's queue of live jobs. A finished job
# stays known for MinJobAge; once the controller forgets it, it has ended too.
pause=1
while state="$(scontrol show job -o -- "$merge_id" 2>/dev/null | grep -o 'JobState=[A-Z_]*')"; do
  case "${state#JobState=}" in
    PENDING | RUNNING | CONFIGURING | COMPLETING | SUSPENDED | REQUEUED | RESIZING | SIGNALING | STAGE_OUT) ;;
    *) break ;;
  esac
  sleep "$pause"
  pause=$((pause < 16 ? pause * 2 : 30))
done
log="$work/logs/merge-$merge_id.log"
if [ -f "$log" ]; then cat -- "$log" >&2; fi
status_file="$work/merge-$merge_id.status"
[ -f "$status_file" ] || die "merge job $merge_id ended without a result (${state:-state unknown}); see $log"
exit "$(cat -- "$status_file")"
