#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${ZARNU_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DZARNU_SANITIZE="${ZARNU_SANITIZE:-OFF}"
cmake --build "$build" -j "$(nproc)"
# One optimised build of every target, benchmarks included, without sanitizers: -O3 raises warnings (errors
# here) that the other builds never see, and benchmarks are only ever built this way.
release=${ZARNU_RELEASE_DIR:-build-release}
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARNU_SANITIZE=OFF
cmake --build "$release" -j "$(nproc)" --target all benches
# The optimised build's own tests (the window's aside): it is the program users run, and its code is not the
# sanitizer build's (g++ has built a double free there that the sanitizer build never had).
ctest --test-dir "$release" --output-on-failure -j "$(nproc)" -LE e2e
# The tests last, so that their summary closes the output.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
