#!/usr/bin/env bash
# Installs Yeargate into a temporary prefix and runs the installed programs,
# then builds the Debian package with cpack, installs it with dpkg -i and
# removes it with dpkg -r (those last steps need root, as in CI).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
prefix=$work/prefix

step() { echo "== $*"; }
fail() { echo "test-install: $*" >&2; exit 1; }

step "configure and build (tests off)"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYEARGATE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/yeargate bin/yeargate-check \
         share/man/man1/yeargate.1 share/man/man1/yeargate-check.1 \
         share/doc/yeargate/YEARGATE.CFG.example share/doc/yeargate/setup.md \
         share/doc/yeargate/log.md share/doc/yeargate/troubleshooting.md; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/yeargate" ] && [ -x "$prefix/bin/yeargate-check" ] || fail "programs not executable"

step "manual pages"
if command -v mandoc >/dev/null; then
  mandoc -T lint -W warning "$prefix"/share/man/man1/*.1 || fail "mandoc lint"
elif ! command -v man >/dev/null; then
  echo "   neither mandoc nor man is installed: pages not linted"
else
  for page in "$prefix"/share/man/man1/*.1; do
    warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || true
    [ -z "$warnings" ] || fail "man warnings in $page: $warnings"
  done
fi

# A node directory set up from the installed example: DropFileDir is ".".
run_installed() {
  local bin=$1 dir=$work/bbs-$2
  mkdir -p "$dir"
  cp "$3" "$dir/YEARGATE.CFG"
  cp "$here/examples/bbs/node1/DOOR.SYS" "$dir/DOOR.SYS"
  (
    cd "$dir"
    "$bin/yeargate-check" --version | grep -q '^yeargate-check ' || fail "--version"
    "$bin/yeargate-check" --help | grep -q '^usage: yeargate-check' || fail "--help"
    set +e
    "$bin/yeargate-check" --no-such-option 2>/dev/null
    [ $? -eq 2 ] || fail "a bad option is not exit status 2"
    out=$("$bin/yeargate-check")
    status=$?
    set -e
    [ "$status" -eq 0 ] || fail "yeargate-check exit status $status: $out"
    grep -q 'sets the level to "20"' <<<"$out" || fail "unexpected verdict: $out"
    [ ! -e DOORFILE.TMP ] && [ ! -e YEARGATE.LOG ] || fail "yeargate-check wrote a file"
    "$bin/yeargate" </dev/null >/dev/null || fail "the door's exit status"
    [ "$(sed -n 15p DOOR.SYS | tr -d '\r')" = 20 ] || fail "the door did not set level 20"
    grep -q 'has been set to Sec. level 20 on' YEARGATE.LOG || fail "no log line"
  )
}

step "run the installed programs"
run_installed "$prefix/bin" prefix "$prefix/share/doc/yeargate/YEARGATE.CFG.example"

step "build the Debian package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/yeargate_*.deb)
# Read whole first: grep -q stops at its match, and under pipefail the
# writer's SIGPIPE would fail the step.
info=$(dpkg-deb --info "$deb")
grep -q 'Package: yeargate' <<<"$info" || fail "package name"
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/yeargate ./usr/bin/yeargate-check ./usr/share/man/man1/yeargate-check.1 \
         ./usr/share/doc/yeargate/YEARGATE.CFG.example; do
  grep -q " $f\$" <<<"$contents" || fail "not in the package: $f"
done

if [ "$(id -u)" -ne 0 ]; then
  step "not root: dpkg -i and dpkg -r skipped"
  exit 0
fi

step "dpkg -i $(basename "$deb")"
dpkg -i "$deb" >/dev/null
files=$(dpkg -L yeargate)
run_installed /usr/bin deb /usr/share/doc/yeargate/YEARGATE.CFG.example
man -w yeargate-check >/dev/null 2>&1 || [ -f /usr/share/man/man1/yeargate-check.1 ] ||
  fail "manual page not installed"

step "dpkg -r yeargate"
dpkg -r yeargate >/dev/null
dpkg -s yeargate >/dev/null 2>&1 && fail "still installed"
while IFS= read -r f; do
  [ -d "$f" ] || [ ! -e "$f" ] || fail "left behind: $f"
done <<<"$files"

step "install test passed"
