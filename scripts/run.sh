#!/usr/bin/env bash
# Sets up the machine, builds Zarnu and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)" --target zarnu
exec ./build/app/zarnu "$@"
