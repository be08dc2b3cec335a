#!/bin/sh
# Builds the script fuzz target with clang (host, module and all, with the
# fuzzer's coverage and the sanitizers) and runs it for a while.
#   fuzz/script/run.sh [SECONDS] [BUILD_DIR]
# Findings (crash-*, timeout-*) go to BUILD_DIR/findings; the checked-in
# corpus is only read.
set -eu
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${2:-$root/build-fuzz/script}
# clang 14 cannot emit the function-type check for coroutines, which the
# host commands are.
mkdir -p "$build"
flags="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function"
flags="$flags -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DBRISK_TESTS=OFF -DBRISK_BENCH=OFF -DBRISK_FUZZ=ON > "$build/configure.log"
cmake --build "$build" -j"$(nproc)" --target script_fuzz
mkdir -p "$build/findings" "$build/corpus"
cp "$here"/corpus/* "$build/corpus/"
# A fuzzed SAVE or xref may name files: they land in the findings folder.
cd "$build/findings"
"$build/bin/script_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=4096 -dict="$here/script.dict" "$build/corpus"
