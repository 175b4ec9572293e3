#!/usr/bin/env bash
# Builds Yeargate from scratch and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${YEARGATE_BUILD_DIR:-$here/build}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYEARGATE_TESTS=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
