#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${ZARNU_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DZARNU_SANITIZE="${ZARNU_SANITIZE:-OFF}"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
