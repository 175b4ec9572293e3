#!/usr/bin/env bash
# Writes cmake/yeargate_hot_functions.txt: the functions of the door's own
# binary (its code and the C++ runtime linked into it) that a plain run
# executes, as callgrind sees them, by their symbol names. The build links
# them next to each other (CMakeLists.txt), so that a run touches fewer pages
# of the program. Run it again when the run path changes much; a name that
# no longer exists is skipped by the linker, a new one is merely placed
# elsewhere.
#
#   bench/hot_functions.sh [BUILD_DIR]     (a Release build; default ./build-bench)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-bench}" && pwd)
door=$build/yeargate
command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/yghot.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$here/examples/bbs/." "$work/"
: > "$work/YEARGATE.LOG"
(cd "$work" && valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/cg" "$door" > /dev/null 2>&1)
callgrind_annotate --threshold=100 "$work/cg" |
  awk -v bin="[$door]" 'index($0, bin) > 0 { sub(/^.*\?\?\?:/, ""); sub(/ .*$/, ""); print }' \
  > "$here/cmake/yeargate_hot_functions.txt"
echo "$(wc -l < "$here/cmake/yeargate_hot_functions.txt") functions in cmake/yeargate_hot_functions.txt"
