#!/usr/bin/env bash
# Installs Yeargate into a temporary prefix and runs the installed programs,
# then builds the Debian package with cpack as a distribution would (its
# compiler flags from dpkg-buildflags), checks it with lintian (any error
# fails), and installs and removes it with dpkg in a scratch root of its own
# (dpkg --root), running the programs from there. The system's own packages
# are never touched: a yeargate installed on this machine (the BBS's live
# door) stays as it is, and the test fails if its state changed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${YEARGATE_JOBS:-$(nproc 2>/dev/null || echo 2)}
werror=${YEARGATE_WERROR:-OFF}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
prefix=$work/prefix

step() { echo "== $*"; }
fail() { echo "test-install: $*" >&2; exit 1; }

# The distribution's flags (hardening among them), as a package build uses.
if command -v dpkg-buildflags >/dev/null; then
  eval "$(dpkg-buildflags --export=sh)"
  export CXXFLAGS="$CXXFLAGS $CPPFLAGS" CFLAGS="$CFLAGS $CPPFLAGS"
fi
configure() {
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYEARGATE_TESTS=OFF \
    -DYEARGATE_WERROR="$werror" -DCMAKE_INSTALL_PREFIX="$1" >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
}

# The start scripts as the guides show them: every line but the comments
# stands in the guide's copy, so the text a sysop reads is what ships.
step "the start scripts as docs/setup.md and docs/windows.md show them"
for pair in setup.md:yeargate-in.in setup.md:yeargate-node.in windows.md:yeargate-in.cmd; do
  guide=$here/docs/${pair%%:*} script=$here/examples/start/${pair#*:}
  while IFS= read -r line; do
    case $line in '#!'*) ;; '#'*|rem\ *|'') continue ;; esac
    line=${line//@YEARGATE_PROGRAM@//usr/bin/yeargate}
    grep -Fxq "    $line" "$guide" || fail "${pair#*:}: not in ${pair%%:*} as it ships: $line"
  done <"$script"
done

step "configure for $prefix, build (tests off)"
configure "$prefix"

step "install into $prefix"
cmake --install "$build" >/dev/null
for f in bin/yeargate bin/yeargate-check bin/yeargate-apply share/yeargate/yeargate-level.js \
         share/man/man1/yeargate.1.gz share/man/man1/yeargate-check.1.gz \
         share/man/man5/yeargate.cfg.5.gz share/man/man1/yeargate-apply.1.gz share/doc/yeargate/apply.md \
         share/doc/yeargate/YEARGATE.CFG.example share/doc/yeargate/setup.md \
         share/doc/yeargate/log.md share/doc/yeargate/troubleshooting.md \
         share/doc/yeargate/quickstart.md share/doc/yeargate/examples/DOOR.SYS \
         share/doc/yeargate/examples/yeargate-in share/doc/yeargate/examples/yeargate-node \
         share/doc/yeargate/copyright share/doc/yeargate/changelog.gz; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done

[ -x "$prefix/bin/yeargate" ] && [ -x "$prefix/bin/yeargate-check" ] &&
  [ -x "$prefix/bin/yeargate-apply" ] || fail "programs not executable"
# yeargate-apply finds the Synchronet script from its own directory.
text=$(gzip -dc "$prefix/share/man/man1/yeargate-apply.1.gz")
grep -q "$prefix/share/yeargate/yeargate-level.js" <<<"$text" ||
  fail "yeargate-apply.1 does not name $prefix/share/yeargate/yeargate-level.js"
# The pages name the documents where this installation put them.
for page in man1/yeargate.1 man1/yeargate-check.1 man5/yeargate.cfg.5; do
  text=$(gzip -dc "$prefix/share/man/$page.gz")
  grep -q "^\.IR\? $prefix/share/doc/yeargate/YEARGATE.CFG.example" <<<"$text" ||
    fail "$page does not name $prefix/share/doc/yeargate/YEARGATE.CFG.example"
  ! grep -q '@[A-Z_]*@' <<<"$text" || fail "$page: a placeholder is left"
  grep -qx '\.nr W 0' <<<"$text" || fail "$page is not in the words of this host"
done

step "manual pages"
# mandoc and groff (through man) each, where installed: they differ in what
# they take (groff reads \n(W as a two-character name).
pages=("$prefix"/share/man/man1/*.1.gz "$prefix"/share/man/man5/*.5.gz)
command -v mandoc >/dev/null || command -v man >/dev/null ||
  echo "   neither mandoc nor man is installed: pages not linted"
for page in "${pages[@]}"; do
  if command -v mandoc >/dev/null; then
    gzip -dc "$page" | mandoc -T lint -W warning || fail "mandoc lint: $page"
  fi
  if command -v man >/dev/null; then
    warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || true
    [ -z "$warnings" ] || fail "man warnings in $page: $warnings"
  fi
done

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
    "$bin/yeargate-apply" --version | grep -q '^yeargate-apply ' || fail "yeargate-apply --version"
    "$bin/yeargate" </dev/null >/dev/null || fail "the door's exit status"
    [ "$(sed -n 15p DOOR.SYS | tr -d '\r')" = 20 ] || fail "the door did not set level 20"
    grep -q 'has been set to Sec. level 20 on' YEARGATE.LOG || fail "no log line"
  )
}

# The first try of docs/quickstart.md: the sample caller given to the check
# in a node directory whose drop directory has no caller on. Then the start
# scripts as the BBS runs them, from another directory: yeargate-in with the
# node's directory, yeargate-node with the node number (beside its nodeN).
# first_try BIN DOCS NAME DIR [no-scripts]: the scripts name DIR/yeargate.
first_try() {
  local bin=$1 docs=$2 dir=$work/first-$3
  mkdir -p "$dir/node1" "$dir/drop"
  sed "1s|.*|$dir/drop\r|" "$docs/YEARGATE.CFG.example" >"$dir/node1/YEARGATE.CFG"
  out=$(cd "$dir/node1" && "$bin/yeargate-check" --drop-file "$docs/examples/DOOR.SYS") ||
    fail "yeargate-check --drop-file with the sample: exit status $?: $out"
  grep -q 'sets the level to "20"' <<<"$out" || fail "the sample caller: $out"
  # The scripts name the program where the package puts it.
  for script in yeargate-in yeargate-node; do
    grep -qx "exec $4/yeargate" "$docs/examples/$script" || fail "$script does not start $4/yeargate"
  done
  [ "${5:-}" != no-scripts ] || return 0
  cp "$docs/examples/DOOR.SYS" "$dir/drop/DOOR.SYS"
  cp "$docs/examples/yeargate-node" "$dir/yeargate-node"
  (cd / && sh "$docs/examples/yeargate-in" "$dir/node1" </dev/null >/dev/null) || fail "yeargate-in"
  [ "$(sed -n 15p "$dir/drop/DOOR.SYS" | tr -d '\r')" = 20 ] || fail "yeargate-in: no level 20"
  (cd / && sh "$dir/yeargate-node" 1 </dev/null >/dev/null) || fail "yeargate-node"
  # A caller at PassLevel is managed too: set to 20 again, a second line.
  [ "$(grep -c 'has been set to Sec. level 20 on' "$dir/node1/YEARGATE.LOG")" = 2 ] ||
    fail "yeargate-node did not run the door in node1"
  set +e
  sh "$dir/yeargate-node" '1;touch x' 2>/dev/null
  [ $? -eq 2 ] || fail "yeargate-node takes a node that is no number"
  set -e
}

step "run the installed programs"
run_installed "$prefix/bin" prefix "$prefix/share/doc/yeargate/YEARGATE.CFG.example"
step "the first try: the sample caller and the start scripts"
first_try "$prefix/bin" "$prefix/share/doc/yeargate" prefix "$prefix/bin"

step "configure for /usr, build the Debian package"
configure /usr
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/yeargate_*.deb)
# Read whole first: grep -q stops at its match, and under pipefail the
# writer's SIGPIPE would fail the step.
info=$(dpkg-deb --info "$deb")
grep -q 'Package: yeargate' <<<"$info" || fail "package name"
grep -Eq '^ Maintainer: .+ <[^ ]+@[^ ]+>$' <<<"$info" || fail "no Maintainer with an address"
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/yeargate ./usr/bin/yeargate-check ./usr/bin/yeargate-apply \
         ./usr/share/yeargate/yeargate-level.js ./usr/share/man/man1/yeargate-apply.1.gz \
         ./usr/share/man/man1/yeargate.1.gz ./usr/share/man/man1/yeargate-check.1.gz \
         ./usr/share/man/man5/yeargate.cfg.5.gz ./usr/share/doc/yeargate/YEARGATE.CFG.example ./usr/share/doc/yeargate/copyright \
         ./usr/share/doc/yeargate/changelog.gz ./usr/share/doc/yeargate/quickstart.md \
         ./usr/share/doc/yeargate/apply.md ./usr/share/doc/yeargate/examples/DOOR.SYS \
         ./usr/share/doc/yeargate/examples/yeargate-in ./usr/share/doc/yeargate/examples/yeargate-node; do
  grep -q " $f\$" <<<"$contents" || fail "not in the package: $f"
done

step "lintian $(basename "$deb")"
if command -v lintian >/dev/null; then
  # Every tag is shown; docs/packaging.md says why each remaining one stays.
  set +e
  report=$(lintian --display-info --fail-on error "$deb" 2>&1)
  status=$?
  set -e
  [ -z "$report" ] || sed 's/^/   /' <<<"$report"
  [ "$status" -eq 0 ] || fail "lintian found errors"
else
  echo "   lintian is not installed: package not checked"
fi

# The dependencies are met here, as a system's dpkg would demand; only
# looked up, never installed.
depends=$(dpkg-deb --field "$deb" Depends)
IFS=, read -ra wanted <<<"$depends"
for want in "${wanted[@]}"; do
  name=$(sed -E 's/^ *([^ |(]+).*/\1/' <<<"$want")
  [ "$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null)" = "install ok installed" ] ||
    fail "dependency not installed here: $want"
done

# dpkg works on a root of its own: its own database, its own files, no
# maintainer scripts of the system's packages, no triggers (man-db's among
# them: they live in the system's database), its log beside it.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/status"
: >"$admin/available"
scratch_dpkg() {
  # Dependencies were looked up above; the scratch database has none of them.
  # Every file is unpacked, whatever path-exclude a minimal system's dpkg.cfg.d
  # sets for the documents.
  dpkg --root="$root" --admindir="$admin" --log="$work/dpkg.log" --force-not-root \
    --force-depends --path-include='*' "$@"
}
live_state() { dpkg-query -W -f='${Status} ${Version}' yeargate 2>/dev/null || true; }
live_before=$(live_state)
[ -z "$live_before" ] || [ "$live_before" = "unknown ok not-installed " ] ||
  echo "   yeargate is installed on this system ($live_before): left as it is"

step "dpkg --root $root -i $(basename "$deb")"
# Its complaints of the dependencies it cannot see are shown only on failure.
scratch_dpkg -i "$deb" >"$work/dpkg-i.out" 2>&1 || { cat "$work/dpkg-i.out"; fail "dpkg -i in the scratch root"; }
files=$(scratch_dpkg -L yeargate)
for f in /usr/bin/yeargate /usr/bin/yeargate-check /usr/share/man/man1/yeargate-check.1.gz \
         /usr/share/man/man5/yeargate.cfg.5.gz; do
  grep -qx "$f" <<<"$files" || fail "dpkg -L does not list $f"
done
run_installed "$root/usr/bin" deb "$root/usr/share/doc/yeargate/YEARGATE.CFG.example"
# The scripts start /usr/bin/yeargate, which is not this root's: not run.
first_try "$root/usr/bin" "$root/usr/share/doc/yeargate" deb /usr/bin no-scripts
# The pages as man finds them under the scratch root's manual directory.
MANPATH=$root/usr/share/man man -w yeargate-check >/dev/null 2>&1 ||
  [ -f "$root/usr/share/man/man1/yeargate-check.1.gz" ] || fail "manual page not installed"
MANPATH=$root/usr/share/man man -w 5 yeargate.cfg >/dev/null 2>&1 ||
  [ -f "$root/usr/share/man/man5/yeargate.cfg.5.gz" ] || fail "yeargate.cfg(5) not installed"

step "dpkg --root $root -r yeargate"
scratch_dpkg -r yeargate >/dev/null
# dpkg -s fails for a package it does not know: that is the point here.
status=$({ scratch_dpkg -s yeargate 2>/dev/null || true; } | sed -n 's/^Status: //p')
[ -z "$status" ] || [ "$status" = "deinstall ok config-files" ] || [ "$status" = "unknown ok not-installed" ] ||
  fail "still installed in the scratch root: $status"
while IFS= read -r f; do
  [ -d "$root$f" ] || [ ! -e "$root$f" ] || fail "left behind: $f"
done <<<"$files"

[ "$(live_state)" = "$live_before" ] || fail "the system's yeargate package changed: $live_before -> $(live_state)"
step "install test passed"
