#!/bin/sh
# brisk batch over 1,000 librecad-data drawings, TCASE then OVERKILL on
# each, with --jobs 1, 2, 4 and one per core: drawings per second and the
# speed-up over one job. Most library drawings hold no text, so TCASE opens
# no dialog there; --no-strict lets its dialog lines pass so that every
# drawing is edited and saved.
#
#   bench/batch/batch_bench.sh [BRISK] [COUNT]   (default build/bin/brisk, 1000)
set -eu
brisk=${1:-build/bin/brisk}
count=${2:-1000}
library=/usr/share/librecad/library
[ -d "$library" ] || { echo "librecad-data is not installed ($library)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/brisk-batch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# Copied under numbered names: the library repeats some names in its folders.
mkdir "$work/in"
find "$library" -name '*.dxf' | sort | head -n "$count" | {
    n=0
    while IFS= read -r f; do
        n=$((n + 1))
        cp "$f" "$work/in/$(printf %04d $n)-$(basename "$f")"
    done
}
find "$work/in" -name '*.dxf' | sort > "$work/list"
found=$(wc -l < "$work/list")
cat > "$work/cleanup.scr" <<'SCRIPT'
tcase
ALL

check UPPERCASE
click OK
overkill
ALL

click OK
SCRIPT

cores=$(nproc)
echo "brisk batch: $found librecad-data drawings, TCASE + OVERKILL, $cores cores"
printf '%6s %10s %14s %9s\n' jobs seconds drawings/s speed-up
base=""
for jobs in 1 2 4 "$cores"; do
    rm -rf "$work/out"
    start=$(date +%s.%N)
    "$brisk" batch --no-strict --script "$work/cleanup.scr" --output-dir "$work/out" \
        --jobs "$jobs" --from-list "$work/list" --report "$work/report.json" > "$work/log" || {
        echo "some drawings failed:"; grep FAILED "$work/log" | head; }
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v n="$found" -v j="$jobs" -v b="$base" 'BEGIN {
        t = e - s; r = n / t; if (b == "") b = r;
        printf "%6d %10.2f %14.1f %8.2fx\n", j, t, r, r / b }'
    [ -n "$base" ] || base=$(awk -v s="$start" -v e="$end" -v n="$found" 'BEGIN { print n / (e - s) }')
done
