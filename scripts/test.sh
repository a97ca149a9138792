#!/usr/bin/env bash
# Installs what the tests need as well (the test peers: their services are
# left disabled), builds everything, runs the fuzzer for a minute and then
# every test with CTest, headless. The benchmarks are left out: run them with
# `ctest -L bench --verbose` in the build folder. $KAVO_JOBS sets the number of
# parallel build and test jobs (all cores by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh" --tests
bash "$root/scripts/build.sh"
bash "$root/scripts/fuzz.sh"
build="${KAVO_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$build"
ctest --output-on-failure -LE bench -j "${KAVO_JOBS:-$(nproc)}" --timeout 600
