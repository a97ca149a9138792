#!/usr/bin/env bash
# Builds the libFuzzer target with clang into ./build-fuzz (or
# $KAVO_FUZZ_BUILD_DIR) and runs it on a copy of its corpus for
# $KAVO_FUZZ_SECONDS (60 by default). A crash, a leak or a sanitizer report
# fails the run; the input that caused it is kept in build-fuzz/artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KAVO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${KAVO_FUZZ_SECONDS:-60}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVO_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "${KAVO_JOBS:-$(nproc)}" --target fuzz_ircparse
# libFuzzer adds what it finds to its first corpus folder: that is a scratch
# copy, so the checked-in corpus stays as it is.
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
cp -r "$root/fuzz/corpus/ircparse/." "$corpus/"
mkdir -p "$build/artifacts"
echo "Fuzzing the server-line parser for ${seconds} s"
log="$build/fuzz.log"
status=0
timeout $((seconds + 120)) "$build/fuzz/fuzz_ircparse" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" "$corpus" "$root/fuzz/corpus/ircparse" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "The fuzzer failed (exit $status); its whole output is in $log" >&2
    exit "$status"
fi
grep -E '^(Done|stat::)' "$log"
