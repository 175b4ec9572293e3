#!/usr/bin/env bash
# Builds Yeargate from scratch and runs every test.
# First installs what the tests need when it is missing (scripts/deps.sh;
# YEARGATE_NO_DEPS=1 skips that). YEARGATE_WERROR=ON makes warnings errors
# (CI); YEARGATE_JOBS=N, the jobs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh" tests
build=${YEARGATE_BUILD_DIR:-$here/build}
jobs=${YEARGATE_JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYEARGATE_TESTS=ON \
  -DYEARGATE_WERROR="${YEARGATE_WERROR:-OFF}"
cmake --build "$build" -j "$jobs"
# A test that hangs fails at its limit instead of holding up the run.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 120
