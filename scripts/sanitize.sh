#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# (-fno-sanitize-recover=undefined) and runs it.
#   bash scripts/sanitize.sh [BUILD_DIR]      (default: build-sanitize)
# Clang is used when it is installed: GCC 12 with ASan warns falsely inside
# <regex>, which YEARGATE_WERROR=ON (CI) turns into a failed build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-sanitize}
jobs=${YEARGATE_JOBS:-$(nproc 2>/dev/null || echo 2)}

compilers=()
if command -v clang++ >/dev/null 2>&1; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ]; then
  generator=(-G Ninja)
fi

cmake -S "$here" -B "$build" "${generator[@]}" "${compilers[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYEARGATE_SANITIZE=ON -DYEARGATE_WERROR="${YEARGATE_WERROR:-OFF}"
cmake --build "$build" -j "$jobs"

# The allocator's release-to-OS timer reads the monotonic clock from inside
# malloc; under faketime (the end-to-end tests fix the date with it) that
# call comes back into malloc and deadlocks. Without the timer it cannot.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_release_to_os_interval_ms=-1:detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
