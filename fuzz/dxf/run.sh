#!/bin/sh
# Builds the DXF reader's fuzz target with clang and runs it for a while.
#   fuzz/dxf/run.sh [SECONDS] [BUILD_DIR]
# FUZZ_JOBS=N runs N fuzzing processes at once. Findings (crash-*, timeout-*)
# go to BUILD_DIR/findings; the checked-in corpus is only read.
set -eu
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${2:-$root/build-fuzz}
mkdir -p "$build/findings" "$build/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$root/platform" \
    "$here/dxf_fuzz.cpp" "$root/platform/drawing/group.cpp" "$root/platform/drawing/drawing.cpp" \
    "$root/platform/drawing/heap.cpp" \
    "$root"/platform/dxf/*.cpp -o "$build/dxf_fuzz"
# The fuzzer writes new inputs into its corpus folder, so it works on a copy
# of the checked-in corpus inside the build folder.
cp "$here"/corpus/* "$build/corpus/"
cd "$build/findings"
jobs=${FUZZ_JOBS:-1}
fork=""
[ "$jobs" -gt 1 ] && fork="-fork=$jobs -ignore_crashes=0"
# shellcheck disable=SC2086
"$build/dxf_fuzz" $fork -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -dict="$here/dxf.dict" "$build/corpus"
