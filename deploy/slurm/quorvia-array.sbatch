#!/usr/bin/env bash
# Quorvia over a Slurm job array: each task of the array takes one shard of the
# pictures. Submit it from the project folder:
#
#   sbatch --array=0-3 deploy/slurm/quorvia-array.sbatch --source /archive \
#       --dest /web/archive --recursive --width 1024 --aspect fit
#
# Task K of an array of N runs quorvia-batch with the options given, then
#   --shard K/N --skip-existing --report DEST/.reports/shard-K.jsonl
# Every task writes into the same destination (each picture by an atomic rename
# of its own name, so tasks never clash) and its own report. The program is
# $QUORVIA_BATCH if set, else build/quorvia-batch of the folder sbatch was run in;
# it works on as many pictures at once as the task has processors
# (--cpus-per-task; a --jobs among the options wins).
#
# A task that failed, was cancelled or pre-empted is simply run again: pictures
# already saved are passed over as up to date (--skip-existing). To run task K
# of N again on its own, give N, as an array of one task counts one:
#
#   QUORVIA_SHARDS=4 sbatch --array=2 deploy/slurm/quorvia-array.sbatch OPTIONS...
#
# Then merge the reports into one, in the order of a single run:
#
#   build/quorvia-batch --merge-reports /web/archive/report.jsonl \
#       /web/archive/.reports/shard-*.jsonl --source /archive --recursive
#
#SBATCH --job-name=quorvia
#SBATCH --output=quorvia-%A_%a.out
#SBATCH --open-mode=append
#SBATCH --requeue
#SBATCH --cpus-per-task=1
set -euo pipefail

fail() {
    echo "quorvia-array: $*" >&2
    exit 64
}

[ -n "${SLURM_ARRAY_TASK_ID:-}" ] || fail "submit as a job array: sbatch --array=0-(N-1) $0 OPTIONS..."
index=$SLURM_ARRAY_TASK_ID
count=${QUORVIA_SHARDS:-${SLURM_ARRAY_TASK_COUNT:-}}
[[ $count =~ ^[0-9]+$ ]] && ((index < count)) ||
    fail "task $index is not one of $count shards; give QUORVIA_SHARDS=N when resubmitting a task"

batch=${QUORVIA_BATCH:-${SLURM_SUBMIT_DIR:-.}/build/quorvia-batch}
[ -x "$batch" ] || fail "no quorvia-batch at $batch (build it, or set QUORVIA_BATCH)"

# The destination from the options (the last one given wins, as in quorvia-batch).
dest=
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
    case ${args[i]} in
        --dest) dest=${args[i + 1]:-} ;;
        --dest=*) dest=${args[i]#--dest=} ;;
    esac
done
[ -n "$dest" ] || fail "give the destination folder with --dest DIR: the reports go into DIR/.reports"
mkdir -p "$dest/.reports"

echo "quorvia-array: shard $index of $count on $(hostname), job ${SLURM_ARRAY_JOB_ID:-?}_$index"
exec "$batch" --jobs "${SLURM_CPUS_PER_TASK:-1}" "$@" --shard "$index/$count" --skip-existing \
    --report "$dest/.reports/shard-$index.jsonl"
