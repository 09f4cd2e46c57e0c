#!/usr/bin/env bash
# scripts/slurm-query on a real one-node Slurm cluster started for this test:
# the merged output of an array of shards must be byte for byte that of one
# `rarure query` run; a task that fails must leave the merge cancelled,
# nothing claimed complete and the finished parts in place, and a second
# submission with --resume must complete the rest.
#
# Usage: slurm_query_test.sh RARURE SOURCE_DIR
# Exits 77 (skipped) only when the Slurm packages are not installed.
set -euo pipefail

rarure=$1
source_dir=$2
cluster_script="$source_dir/scripts/slurm-cluster"
query_script="$source_dir/scripts/slurm-query"
readonly job_timeout=120  # seconds a job may take to end; well within the test's timeout

for tool in munged mungekey slurmctld slurmd sbatch scontrol scancel sinfo squeue; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is missing; the Slurm packages (slurmctld slurmd slurm-client munge) are not installed (scripts/install-deps installs them)"
    exit 77
  fi
done

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The program under test comes first on PATH, where slurm-query looks for it.
PATH="$(dirname "$rarure"):$PATH"
export PATH

# Everything under one fresh directory, with the cluster's state: removed,
# and the cluster stopped, however the test ends. A short base keeps munge's
# socket path within its limit.
base=${TMPDIR:-/tmp}
[ ${#base} -le 40 ] || base=/tmp
work=$(mktemp -d "$base/rarure-slurm.XXXXXX")
cleanup() {
  "$cluster_script" stop "$work/cluster" || echo "FAILED: the cluster did not stop cleanly"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

started=$(now)
"$cluster_script" start "$work/cluster"
# shellcheck disable=SC1091
. "$work/cluster/env"
echo "cluster started in $(elapsed "$started")"

# A small collection: ten images that differ, one file that is no image
# (listed as skipped), names and directories with spaces. Plain PPM, made
# here, so that nothing but the program reads them.
ppm() {
  awk -v w=32 -v h=32 -v s="$2" 'BEGIN {
    print "P3"; print w, h; print 255
    for (y = 0; y < h; y++) {
      line = ""
      for (x = 0; x < w; x++)
        line = line sprintf("%d %d %d ", (x * 11 * s + y * 3) % 256, (y * 7 * s + x * x) % 256, ((x + y) * s * 5) % 256)
      print line
    }
  }' >"$1"
}
cd "$work"
mkdir "my images"
ppm query.ppm 1
for i in 1 2 3 4 5 6 7 8 9 10; do
  ppm "my images/image $i.ppm" $((i + 1))
done
echo "not an image" >"my images/broken.png"
options=(--size 8 --features "0,1,2,3" --epsilon 0.2)
outputs=(tNM_values.txt tHD_values.txt tHM_values.txt tNM_values.png tHD_values.png tHM_values.png)

# The reference: one run over the whole directory, from the same working
# directory and with the same QUERY and DIR, which the JSON repeats.
mkdir single
"$rarure" query query.ppm "my images" "${options[@]}" --out-dir single --plot >single/query.json 2>single/log ||
  { cat single/log; fail "the single run failed"; exit 1; }

# Job state: the JobState of each job (or array task) in the record of ID.
job_states() {
  scontrol show job -o "$1" | grep -o 'JobState=[A-Z_]*' | cut -d= -f2
}

# Waits until job ID has ended and prints its final state. A merge whose
# dependency failed ends CANCELLED, which `sbatch --wait` would not tell.
wait_job() {
  local id=$1 deadline=$((SECONDS + job_timeout)) state
  while :; do
    state=$(job_states "$id")
    case "$state" in
      PENDING | RUNNING | CONFIGURING | COMPLETING | SUSPENDED | REQUEUED | RESIZING | "") ;;
      *)
        echo "$state"
        return
        ;;
    esac
    if [ $SECONDS -ge $deadline ]; then
      echo "TIMEOUT($state)"
      return
    fi
    sleep 0.1
  done
}

# The state of each array task, "K STATE" per line, in task order.
task_states() {
  scontrol show job -o "$1" | sed -n 's/.*ArrayTaskId=\([0-9]*\) .*JobState=\([A-Z_]*\) .*/\1 \2/p' | sort -n
}

show_logs() {
  local file
  for file in "$1"/logs/*; do
    echo "--- $file"
    cat "$file"
  done
}

# Submits with slurm-query; sets array_job and merge_job.
submit() {
  local ids
  ids=$("$query_script" "$@") || { fail "slurm-query $* failed"; exit 1; }
  array_job=$(awk '$1 == "array" && $2 == "job" { print $3 }' <<<"$ids")
  merge_job=$(awk '$1 == "merge" && $2 == "job" { print $3 }' <<<"$ids")
  if [ -z "$array_job" ] || [ -z "$merge_job" ]; then
    fail "slurm-query printed no job ids: $ids"
    exit 1
  fi
}

# The merged output in OUT equals the single run's: query.json and the
# values files and plots, byte for byte, with nothing of the work left.
expect_single_run() {
  local out=$1 file
  for file in query.json "${outputs[@]}"; do
    if ! cmp -s "single/$file" "$out/$file"; then
      fail "$out/$file differs from the single run's (or is missing)"
    fi
  done
  for file in "$out"/.shard-* "$out"/.query.json.*; do
    if [ -e "$file" ]; then
      fail "$file was left behind"
    fi
  done
}

# 1. Three shards and a merge.
started=$(now)
submit query.ppm "my images" "sharded run" --shards 3 "${options[@]}" --plot
state=$(wait_job "$merge_job")
echo "three tasks and a merge ran in $(elapsed "$started")"
if [ "$state" != COMPLETED ]; then
  fail "the merge job ended $state"
  task_states "$array_job"
  show_logs "sharded run"
else
  expect_single_run "sharded run"
  for k in 1 2 3; do
    # The header and at least three images: 10 images and a broken file in 3 shards.
    lines=$(wc -l <"sharded run/part-$k.jsonl")
    if [ "$lines" -lt 4 ]; then
      fail "part-$k.jsonl has $lines lines"
    fi
  done
fi

# 2. A task that fails: the results of shard 2 cannot be written, as a
# directory stands in their place. The jobs are submitted held (an sbatch
# option passed through) so that the directory is there before they start.
out="failed run"
submit query.ppm "my images" "$out" --shards 3 "${options[@]}" --plot -- --hold
mkdir "$out/part-2.jsonl"
scontrol release "$array_job"
scontrol release "$merge_job"
state=$(wait_job "$merge_job")
if [ "$state" != CANCELLED ]; then
  fail "with a failed task the merge job ended $state, not CANCELLED"
fi
tasks=$(task_states "$array_job" | tr '\n' ' ')
if [ "$tasks" != "1 COMPLETED 2 FAILED 3 COMPLETED " ]; then
  fail "task states: $tasks"
fi
for file in query.json .query.json.* "${outputs[@]}"; do
  if compgen -G "$out/$file" >/dev/null; then
    fail "$out/$file was written though a task failed"
  fi
done
for k in 1 3; do
  if [ -f "$out/part-$k.jsonl" ] && [ "$(wc -l <"$out/part-$k.jsonl")" -ge 4 ]; then
    cp "$out/part-$k.jsonl" "$work/part-$k.kept"
  else
    fail "the finished part-$k.jsonl was not kept"
  fi
done

# Parts are there: a submission without --resume is refused and submits nothing.
if "$query_script" query.ppm "my images" "$out" --shards 3 "${options[@]}" --plot >/dev/null 2>&1; then
  fail "a submission over earlier parts without --resume was accepted"
fi

# 3. Resumed: only shard 2 is left to compare, and the merge completes.
rmdir "$out/part-2.jsonl"
started=$(now)
submit query.ppm "my images" "$out" --shards 3 "${options[@]}" --plot --resume
state=$(wait_job "$merge_job")
echo "the resumed run ran in $(elapsed "$started")"
if [ "$state" != COMPLETED ]; then
  fail "the resumed merge job ended $state"
  task_states "$array_job"
  show_logs "$out"
else
  expect_single_run "$out"
  for k in 1 3; do
    if ! cmp -s "$work/part-$k.kept" "$out/part-$k.jsonl"; then
      fail "the finished part-$k.jsonl changed when resumed"
    fi
  done
fi

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
