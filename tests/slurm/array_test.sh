#!/usr/bin/env bash
# The Slurm job array on a real Slurm (started by scripts/slurm-local.sh, which
# sets SLURM_CONF): a tree of a few dozen photographs split over 4 tasks must
# give, byte for byte, what one run on one machine gives, and its merged report
# must name every picture once, in the order of that run. Then a task cancelled
# mid-way and submitted again must complete the same result.
#
# Usage: scripts/slurm-local.sh run tests/slurm/array_test.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
project=$PWD
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
batch=$build/quorvia-batch
# The array script finds the program of the build under test, wherever it is.
export QUORVIA_BATCH=$batch
sbatch_script=$project/deploy/slurm/quorvia-array.sbatch
: "${SLURM_CONF:?run this through scripts/slurm-local.sh run}"

tmp=$(mktemp -d /tmp/quorvia-array-test.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
step() { echo "== $*"; }

# The tree: the example's photographs (landscapes of mixed sizes, an upper-case
# .JPG, a .jpeg, a grey and a progressive one) under several folders and names,
# one broken file, and a hidden folder that is never taken.
step "making a tree of pictures"
"$build/quorvia-make-example" "$tmp/example" >/dev/null
src=$tmp/source
for folder in 2025/11 2025/12 2026/01 2026/02/raw 2026/03 "misc pictures"; do
    mkdir -p "$src/$folder"
    for f in "$tmp"/example/source/*; do
        name=${f##*/}
        [ "$name" = broken.jpg ] && continue
        cp "$f" "$src/$folder/${folder//\//-}_$name"
    done
done
cp "$tmp/example/source/broken.jpg" "$src/2026/01/broken.jpg"
mkdir -p "$src/.thumbnails"
cp "$tmp/example/source/small.jpg" "$src/.thumbnails/small.jpg"
pictures=$(find "$src" -path '*/.*' -prune -o -type f -iname '*.jp*g' -print | wc -l)
[ "$pictures" -ge 30 ] || fail "only $pictures pictures made"
: >"$tmp/empty.ini"
options=(--settings "$tmp/empty.ini" --source "$src" --recursive --logo "$tmp/example/logo.bmp"
         --key 206,231,255 --width 320 --aspect width --corner bottom-right --alpha 50
         --quality 85)

step "one run on one machine ($pictures pictures)"
status=0
"$batch" "${options[@]}" --dest "$tmp/single" --report "$tmp/single.jsonl" --quiet \
    >/dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the single run ended with $status, not 1 (one broken picture)"

# The pictures' lines of a report without their timings: what must agree.
report_lines() {
    /usr/bin/python3 - "$1" <<'EOF'
import json, sys
for text in open(sys.argv[1], encoding="utf-8"):
    line = json.loads(text)
    if "summary" in line:
        continue
    line.pop("ms", None)
    print(json.dumps(line, sort_keys=True))
EOF
}
# Every file under a destination but the reports, compared with the single run's.
same_tree() {
    diff -r --exclude=.reports "$tmp/single" "$1" >"$tmp/diff" 2>&1 ||
        fail "$1 differs from the single run: $(head -n 5 "$tmp/diff")"
    ! find "$1" -name '.quorvia-*.tmp' | grep -q . || fail "temporary files left in $1"
}
merge() {  # merge DEST: the shards' reports into DEST.jsonl, beside the tree
    "$batch" "${options[@]}" --merge-reports "$1.jsonl" "$1"/.reports/shard-*.jsonl --quiet
}
# Runs sbatch and gives its job id; --wait'ed arrays end with the highest
# status of their tasks: 1 for the task that met the broken picture.
submit() {
    local out rc=0
    out=$(cd "$project" && sbatch --parsable "$@") || rc=$?
    [ "$rc" -le 1 ] || fail "sbatch $* ended with $rc: $out"
    echo "${out%%;*}"
}

step "a 4-task array, waited for"
job=$(submit --wait --array=0-3 --output="$tmp/task-%a.out" "$sbatch_script" \
    "${options[@]}" --dest "$tmp/shards")
for k in 0 1 2 3; do
    grep -q "^BATCH ATTEMPT COMPLETE.$" "$tmp/task-$k.out" || fail "task $k did not finish: $(cat "$tmp/task-$k.out")"
    grep -q "^quorvia-array: shard $k of 4 on " "$tmp/task-$k.out" || fail "task $k took no shard"
done
same_tree "$tmp/shards"
merge "$tmp/shards" || fail "the merge found problems"
report_lines "$tmp/shards.jsonl" >"$tmp/merged.lines"
report_lines "$tmp/single.jsonl" >"$tmp/single.lines"
cmp -s "$tmp/merged.lines" "$tmp/single.lines" ||
    fail "the merged report is not the single run's: $(diff "$tmp/single.lines" "$tmp/merged.lines" | head -n 5)"
[ "$(wc -l <"$tmp/merged.lines")" -eq "$pictures" ] || fail "the merged report does not hold every picture"
[ "$(sort -u "$tmp/merged.lines" | wc -l)" -eq "$pictures" ] || fail "a picture is twice in the merged report"
echo "job $job: 4 tasks, $pictures pictures, identical to the single run"

# The task to cancel: the one with the most pictures, so that it is still at work
# after its first. A stand-in for quorvia-batch runs the real one and, once the
# first picture is saved, stops it (SIGSTOP) and says so in a file: the event the
# cancel waits for. scancel then ends the task as it would a pre-empted one
# (SIGCONT, SIGTERM, and SIGKILL after KillWait).
victim=$(for k in 0 1 2 3; do
    echo "$(grep -c '"source"' "$tmp/shards/.reports/shard-$k.jsonl") $k"
done | sort -rn | head -n 1 | cut -d' ' -f2)
shard_size=$(grep -c '"source"' "$tmp/shards/.reports/shard-$victim.jsonl")
mkfifo "$tmp/lines"
cat >"$tmp/hold" <<EOF
#!/usr/bin/env bash
[ "\$SLURM_ARRAY_TASK_ID" = "$victim" ] || exec "$batch" "\$@"
"$batch" "\$@" >"$tmp/lines" &
pid=\$!
while IFS= read -r line; do
    echo "\$line"
    if [ "\$line" = "...JPEG Saved." ] && [ ! -e "$tmp/held" ]; then
        kill -STOP \$pid
        touch "$tmp/held"
    fi
done <"$tmp/lines"
wait \$pid
EOF
chmod +x "$tmp/hold"

step "task $victim of 4 ($shard_size pictures) cancelled after its first picture"
job=$(QUORVIA_BATCH="$tmp/hold" submit --array=0-3 --output="$tmp/again-%a.out" \
    "$sbatch_script" "${options[@]}" --dest "$tmp/again")
for _ in $(seq 600); do
    [ -e "$tmp/held" ] && break
    sleep 0.1
done
[ -e "$tmp/held" ] || fail "task $victim never saved its first picture: $(cat "$tmp/again-$victim.out" 2>&1)"
scancel "${job}_$victim"
for _ in $(seq 600); do
    [ -z "$(squeue -h -j "$job" -o %i)" ] && break
    sleep 0.2
done
[ -z "$(squeue -h -j "$job" -o %i)" ] || fail "job $job did not end"
done_before=$(grep -c '"source"' "$tmp/again/.reports/shard-$victim.jsonl" || true)
[ "$done_before" -lt "$shard_size" ] || fail "task $victim finished before it was cancelled"
# A cancelled task ends as a stopped run (its summary, if it got to write one,
# says so) or is killed before any summary.
/usr/bin/python3 - "$tmp/again/.reports/shard-$victim.jsonl" <<'EOF' ||
import json, sys
lines = [json.loads(t) for t in open(sys.argv[1], encoding="utf-8")]
summaries = [l["summary"] for l in lines if "summary" in l]
sys.exit(0 if all(s.get("stopped") for s in summaries) else 1)
EOF
    fail "the cancelled task's summary does not say it was stopped"
if merge "$tmp/again" 2>"$tmp/merge.err"; then fail "the merge did not see the missing pictures"; fi
grep -q "pictures are in no report" "$tmp/merge.err" || fail "the merge said: $(cat "$tmp/merge.err")"
echo "task $victim reported $done_before of $shard_size pictures before it was cancelled"

step "task $victim submitted again"
submit --wait --array="$victim" --output="$tmp/retry-%a.out" --export=ALL,QUORVIA_SHARDS=4 \
    "$sbatch_script" "${options[@]}" --dest "$tmp/again" >/dev/null
grep -q "^BATCH ATTEMPT COMPLETE.$" "$tmp/retry-$victim.out" || fail "the retry did not finish"
same_tree "$tmp/again"
merge "$tmp/again" || fail "the merge after the retry found problems"
/usr/bin/python3 - "$tmp/again.jsonl" "$tmp/single.jsonl" <<'EOF' || fail "the report after the retry is wrong"
import json, sys
again = [json.loads(t) for t in open(sys.argv[1], encoding="utf-8")]
single = [json.loads(t) for t in open(sys.argv[2], encoding="utf-8")]
pictures = lambda lines: [l for l in lines if "summary" not in l]
a, s = pictures(again), pictures(single)
assert [l["source"] for l in a] == [l["source"] for l in s], "not the pictures of one run, in its order"
for x, y in zip(a, s):
    # Saved by the cancelled try, a picture is up to date for the retry.
    want = {y["status"], "up-to-date"} if y["status"] == "saved" else {y["status"]}
    assert x["status"] in want, (x["source"], x["status"], y["status"])
summary = again[-1]["summary"]
assert summary["pictures"] == len(s) and summary["failed"] == 1, summary
EOF
up_to_date=$(grep -c '"up-to-date"' "$tmp/again/.reports/shard-$victim.jsonl" || true)
[ "$up_to_date" -ge 1 ] || fail "the retry did again what the cancelled task had saved"
echo "the retry passed over $up_to_date pictures up to date; the result is complete and identical"
echo "1 passed, 0 failed"
