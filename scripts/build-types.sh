#!/usr/bin/env bash
# Builds Yeargate, the tests included, in the optimised build types with the
# default options, and runs nothing: a packager's builds. A build fails on
# an error, and on a warning when YEARGATE_WERROR=ON (as in CI).
#   bash scripts/build-types.sh [BUILD_ROOT] [COMPILER:TYPE...]
#     BUILD_ROOT     default: a temporary directory, removed afterwards
#     COMPILER:TYPE  gcc, clang or mingw with Release, RelWithDebInfo or
#                    MinSizeRel; "all" is all nine. Default: one of each,
#                    gcc:Release clang:RelWithDebInfo mingw:MinSizeRel
#   YEARGATE_JOBS=N  parallel jobs (default: every core)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${YEARGATE_JOBS:-$(nproc 2>/dev/null || echo 2)}
werror=${YEARGATE_WERROR:-OFF}

root=""
if [[ $# -gt 0 && $1 != *:* && $1 != all ]]; then
  root=$1
  shift
fi
if [[ -z $root ]]; then
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
fi
builds=("$@")
[[ ${#builds[@]} -gt 0 ]] || builds=(gcc:Release clang:RelWithDebInfo mingw:MinSizeRel)
if [[ ${builds[*]} == all ]]; then
  builds=()
  for c in gcc clang mingw; do
    for t in Release RelWithDebInfo MinSizeRel; do builds+=("$c:$t"); done
  done
fi
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

fail() { echo "build-types: $*" >&2; exit 1; }
for build in "${builds[@]}"; do
  compiler=${build%%:*}
  type=${build#*:}
  case $type in Release|RelWithDebInfo|MinSizeRel|Debug) ;; *) fail "unknown build type: $type" ;; esac
  case $compiler in
    gcc) options=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++) ;;
    clang) options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
    mingw) options=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake") ;;
    *) fail "unknown compiler: $compiler" ;;
  esac
  dir=$root/$compiler-$type
  start=$(date +%s)
  echo "== $compiler $type in $dir"
  cmake -S "$here" -B "$dir" "${generator[@]}" "${options[@]}" -DCMAKE_BUILD_TYPE="$type" \
    -DYEARGATE_WERROR="$werror" >/dev/null
  log=$dir/build.log
  if ! cmake --build "$dir" -j "$jobs" >"$log" 2>&1; then
    grep -E -B2 -A6 'error|warning' "$log" | head -60 >&2 || tail -40 "$log" >&2
    fail "$compiler $type: the build failed (log: $log)"
  fi
  warnings=$(grep -c 'warning:' "$log" || true)
  echo "== $compiler $type built in $(( $(date +%s) - start )) s, $warnings warning(s)"
  if [[ $warnings -gt 0 ]]; then grep -A4 'warning:' "$log" | head -40; fi
done
