#!/usr/bin/env bash
# Builds the fuzz targets (Clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each of them for a bounded time, all
# side by side.
#   bash scripts/fuzz.sh [BUILD_DIR] [SECONDS]
#     BUILD_DIR  default build-fuzz
#     SECONDS    per target, default 60 (or YEARGATE_FUZZ_SECONDS)
#   A longer local run is the same command: bash scripts/fuzz.sh build-fuzz 3600
# Each target starts from its seeds in fuzz/corpus/<target>/ and a working
# corpus in BUILD_DIR/corpus/<target>/ that later runs go on from. An input
# that breaks an invariant is written to BUILD_DIR/crashes/<target>/; add it
# to fuzz/corpus/<target>/ once its fault is fixed, and the ordinary test
# suite replays it from then on (CorpusReplay.*).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-fuzz}
# A full path: the file-name target works inside a directory tree of its own,
# so a relative corpus path would no longer name the corpus.
mkdir -p "$build"
build=$(cd "$build" && pwd)
seconds=${2:-${YEARGATE_FUZZ_SECONDS:-60}}
jobs=${YEARGATE_JOBS:-$(nproc 2>/dev/null || echo 2)}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is needed for libFuzzer" >&2
  exit 1
fi
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ]; then
  generator=(-G Ninja)
fi
cmake -S "$here" -B "$build" "${generator[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DYEARGATE_FUZZ=ON -DYEARGATE_SANITIZE=ON -DYEARGATE_TESTS=OFF \
  -DYEARGATE_WERROR="${YEARGATE_WERROR:-OFF}" >/dev/null
targets=(fuzz_number fuzz_field_reader fuzz_file_name fuzz_door)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/logs"
pids=()
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
  "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$name/" \
    "$build/corpus/$name" "$here/fuzz/corpus/$name" >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-14s %8s %14s %10s %6s %7s  %s\n' target seconds executions exec/s cov corpus result
for i in "${!targets[@]}"; do
  name=${targets[$i]#fuzz_}
  status=0
  wait "${pids[$i]}" || status=$?
  log="$build/logs/$name.log"
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if [ "$status" -ne 0 ]; then
    result="FAILED (exit $status, see $log)"
    failed=1
  fi
  printf '%-14s %8s %14s %10s %6s %7s  %s\n' "$name" "$seconds" "$(stat number_of_executed_units)" \
    "$(stat average_exec_per_sec)" "${cov:-?}" "${corp:-?}" "$result"
done
if [ "$failed" -ne 0 ]; then
  for target in "${targets[@]}"; do
    name=${target#fuzz_}
    grep -h -A3 -E 'invariant broken|ERROR: (AddressSanitizer|libFuzzer)|runtime error' \
      "$build/logs/$name.log" | head -20 || true
  done
  exit 1
fi
