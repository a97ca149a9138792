#!/usr/bin/env bash
# Configures and builds into ./build (or $KAVO_BUILD_DIR): the targets named as
# arguments, or everything (client, tests, benchmarks) when none is named.
# $KAVO_JOBS sets the number of parallel build jobs (all cores by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KAVO_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${KAVO_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "${KAVO_JOBS:-$(nproc)}" "${targets[@]}"
