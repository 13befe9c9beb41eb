#!/usr/bin/env bash
# The Slurm array script outside Slurm: the command line it makes for a task
# from the options and the array's variables, and what it refuses. (Its runs on
# a real Slurm are tests/slurm/array_test.sh.)
#
# Usage: tests/deploy/check_sbatch.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
script=deploy/slurm/quorvia-array.sbatch
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A stand-in for quorvia-batch that shows the arguments it was given.
printf '#!/bin/sh\nfor a in "$@"; do printf "[%%s]" "$a"; done; echo\n' >"$tmp/show"
chmod +x "$tmp/show"
failed=0

expect() {  # expect WHAT STATUS OUTPUT -- ENV... -- ARGS...
    local what=$1 status=$2 want=$3 got rc=0
    shift 3
    got=$(env -i PATH="$PATH" QUORVIA_BATCH="$tmp/show" "$@" 2>&1) || rc=$?
    if [ "$rc" != "$status" ] || [[ $got != *"$want"* ]]; then
        echo "FAILED: $what: status $rc, output: $got" >&2
        failed=1
    fi
}

expect "task 2 of 4" 0 "[--jobs][3][--source][s][--dest][$tmp/d d][--shard][2/4][--skip-existing][--report][$tmp/d d/.reports/shard-2.jsonl]" \
    SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=4 SLURM_CPUS_PER_TASK=3 \
    bash "$script" --source s --dest "$tmp/d d"
expect "--dest=, the last one" 0 "[--report][$tmp/e/.reports/shard-0.jsonl]" \
    SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_COUNT=1 bash "$script" --dest x --dest="$tmp/e"
expect "one task again, of 4" 0 "[--shard][3/4]" \
    SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_COUNT=1 QUORVIA_SHARDS=4 bash "$script" --dest "$tmp/d"
expect "one task again, N not given" 64 "give QUORVIA_SHARDS=N" \
    SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_COUNT=1 bash "$script" --dest "$tmp/d"
expect "not an array" 64 "submit as a job array" bash "$script" --dest "$tmp/d"
expect "no destination" 64 "give the destination folder with --dest" \
    SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_COUNT=2 bash "$script" --source s
[ -d "$tmp/d d/.reports" ] || { echo "FAILED: the reports' folder was not made" >&2; failed=1; }
[ $failed -eq 0 ] && echo "quorvia-array.sbatch: every case passed"
exit $failed
