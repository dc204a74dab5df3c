#!/usr/bin/env bash
# Rewrites the syntax trees of core/tests/query_guard/corpus.json with what the pinned engine
# gives today, then checks every verdict. Run after adding a text or changing the engine, and
# review the diff: a changed tree is a changed engine.
set -euo pipefail
build="${1:-build}"
cmake --build "$build" --target test_query_guard
ZARNU_WRITE_CORPUS=1 "$build/core/tests/test_query_guard" --gtest_filter='Corpus.*'
