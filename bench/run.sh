#!/usr/bin/env bash
# Every performance figure of docs/performance.md in one command, on the
# code as it stands:
#
#   bench/run.sh [BASE_COMMIT [ROUNDS]]
#
# Builds the benchmarks (Release, -DYEARGATE_BENCH=ON) in ./build-bench, and
# where BASE_COMMIT is given (for instance bfa9f14) the door of that commit in
# a detached worktree beside this one (../base-<commit>, kept for the next
# run; remove it with `git worktree remove`). Then the whole-run figures
# (bench/door_run_bench.sh: every case against bench/reference_door, the
# base door in the plain case, memory and page faults, calls) and the field
# reader's (bench/field_reader_bench). ROUNDS defaults to 300. Needs cmake,
# ninja, a C and C++ compiler, google-benchmark, /usr/bin/time; strace and
# valgrind where present (the call counts, the instruction counts).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
base_commit=${1:-}
rounds=${2:-300}
build=$here/build-bench

cmake -S "$here" -B "$build" -G Ninja -DYEARGATE_BENCH=ON -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS=-Wno-restrict > /dev/null
cmake --build "$build" -j"${YEARGATE_JOBS:-4}" --target yeargate reference_door paired_runs \
      field_reader_bench > /dev/null

base_door=""
if [ -n "$base_commit" ]; then
  short=$(git -C "$here" rev-parse --short "$base_commit")
  tree=$(dirname "$here")/base-$short
  [ -d "$tree" ] || git -C "$here" worktree add --detach "$tree" "$short" > /dev/null
  cmake -S "$tree" -B "$tree/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYEARGATE_TESTS=OFF \
        -DCMAKE_CXX_FLAGS=-Wno-restrict > /dev/null
  cmake --build "$tree/build-bench" -j"${YEARGATE_JOBS:-4}" --target yeargate > /dev/null
  base_door=$tree/build-bench/yeargate
fi

echo "commit $(git -C "$here" rev-parse --short HEAD)$(git -C "$here" diff --quiet HEAD || echo ' (with changes not committed)'), $(date -u '+%Y-%m-%d %H:%M UTC')"
YEARGATE_BASE_DOOR=$base_door bash "$here/bench/door_run_bench.sh" "$build" "$rounds"
echo
"$build/bench/field_reader_bench" 9

if command -v valgrind > /dev/null; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/ygcount.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  echo
  for program in "$build/yeargate" "$build/bench/reference_door" ${base_door:+"$base_door"}; do
    rm -rf "$work/bbs" && cp -R "$here/examples/bbs" "$work/bbs" && : > "$work/bbs/YEARGATE.LOG"
    ir=$(cd "$work/bbs" && valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$program" 2>/dev/null >/dev/null &&
         callgrind_annotate "$work/cg" | awk '/PROGRAM TOTALS/ {print $1}')
    rm -rf "$work/bbs" && cp -R "$here/examples/bbs" "$work/bbs" && : > "$work/bbs/YEARGATE.LOG"
    heap=$(cd "$work/bbs" && valgrind "$program" 2>&1 >/dev/null | sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p')
    printf '%-28s %s instructions, %s allocations (plain run, callgrind and memcheck)\n' \
      "$(basename "$(dirname "$program")")/$(basename "$program"):" "$ir" "$heap"
  done
fi
