#!/usr/bin/env bash
# Installs what the tests need as well (the test peers: their services are
# left disabled), builds everything and the client once more with
# AddressSanitizer (into build-asan/, for the waiting-box test), runs the
# fuzzer for a minute and then every test with CTest, headless. The
# benchmarks are left out: run them with `ctest -L bench --verbose` in the
# build folder. $KAVO_JOBS sets the number of parallel build and test jobs
# (all cores by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh" --tests
bash "$root/scripts/build.sh"
build="${KAVO_BUILD_DIR:-$root/build}"
# The client once more, built with AddressSanitizer, for the test of boxes
# whose window goes (only the client: the test itself runs from the build above).
asan="${KAVO_ASAN_BUILD_DIR:-$build-asan}"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address \
    -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address >/dev/null
cmake --build "$asan" -j "${KAVO_JOBS:-$(nproc)}" --target kavoirc
cmake -S "$root" -B "$build" "-DKAVO_ASAN_BUNDLE_DIR=$asan/KAVO IRC.app" >/dev/null
bash "$root/scripts/fuzz.sh"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$build"
ctest --output-on-failure -LE bench -j "${KAVO_JOBS:-$(nproc)}" --timeout 900
