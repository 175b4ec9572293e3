#!/usr/bin/env bash
# Builds the door and yeargate-check, shows what the check says the door
# would do on a copy of the bundled example BBS, then runs the door there
# and shows what it changed. The bundled files are never touched. What the
# build needs is installed first when it is missing (scripts/deps.sh;
# YEARGATE_NO_DEPS=1 skips that).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh" demo
# A build directory of its own: the tests' build keeps its tests.
build=${YEARGATE_DEMO_BUILD_DIR:-$here/build-demo}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYEARGATE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target yeargate >/dev/null
# The check needs nlohmann-json3-dev; a build without it has no such target.
check=""
if cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target yeargate-check >/dev/null 2>&1
then
  check=$build/yeargate-check
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$here/examples/bbs/." "$work/"
cd "$work"

echo "== YEARGATE.CFG"
tr -d '\r' < YEARGATE.CFG | sed 's/^/   /'
if [ -n "$check" ]; then
  echo "== yeargate-check in $work: what the door would do, and why (nothing written)"
  set +e
  "$check" | sed 's/^/   /'
  status=${PIPESTATUS[0]}
  set -e
  case $status in
    0) meaning="the door works, nothing is warned" ;;
    1) meaning="the door would fail" ;;
    3) meaning="the door works, but something is warned" ;;
    *) meaning="the check could not run" ;;
  esac
  echo "== yeargate-check exit status: $status ($meaning)"
else
  echo "== yeargate-check is not built (it needs nlohmann-json3-dev: bash scripts/deps.sh demo)"
fi
echo "== running yeargate in $work (output redirected)"
set +e
"$build/yeargate" | tr -d '\r' | sed 's/^/   /'
status=${PIPESTATUS[0]}
set -e
echo "== exit code: $status"
echo "== node1/DOOR.SYS, changed lines (line: before -> after)"
diff <(tr -d '\r' < "$here/examples/bbs/node1/DOOR.SYS") <(tr -d '\r' < node1/DOOR.SYS) \
  | awk '/^[0-9]+c[0-9]+$/{n=$0; sub(/c.*/,"",n)} /^</{b=substr($0,3)} /^>/{printf "   line %s: %s -> %s\n", n, b, substr($0,3)}' || true
echo "== YEARGATE.LOG"
if [ -f YEARGATE.LOG ]; then tr -d '\r' < YEARGATE.LOG | sed 's/^/   /'; else echo "   (none)"; fi
