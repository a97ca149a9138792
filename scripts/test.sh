#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test with CTest
# (headless; benchmarks are left out: run them with `ctest -L bench`).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
build="${KAVO_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$build"
ctest --output-on-failure -LE bench -j "$(nproc)" --timeout 600
