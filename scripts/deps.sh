#!/usr/bin/env bash
# What building and testing Yeargate needs, in one list, and its set-up on
# Debian and Ubuntu. Each purpose takes everything of the ones above it:
#
#   demo   the door built and run on the example BBS (examples/demo.sh)
#   tests  every test (scripts/test.sh)
#   ci     all of .ci/run: the install check, sanitizers, fuzzing, Windows
#
#   bash scripts/deps.sh PURPOSE          check, and install what is missing
#   bash scripts/deps.sh --list PURPOSE   print the packages, one a line
#
# What is missing is installed with apt-get: as root, or through sudo when
# sudo works without asking for a password. Otherwise it stops at once and
# prints the one command to run. YEARGATE_NO_DEPS=1 skips the whole check,
# for a machine set up by hand.
set -euo pipefail

# One line a package: the purpose that first needs it, the Debian package,
# whether apt-get brings what it recommends too ("rec") or not ("-"), and the
# test that finds it already there. Tools are found on PATH, so a CMake or a
# compiler installed another way counts as well. The CI tools (clang,
# lintian) come as Debian means them to; the Windows cross build and Wine
# without what Wine recommends (graphics, sound, fonts): the tests use its
# console only.
list() {
  cat <<'EOF2'
demo   cmake                      -    command -v cmake
demo   g++                        -    command -v cc && command -v c++
demo   make                       -    command -v make
demo   nlohmann-json3-dev         -    have_file /usr/include/nlohmann/json.hpp
tests  libgtest-dev               -    have_file /usr/include/gtest/gtest.h /usr/local/include/gtest/gtest.h
tests  faketime                   -    have_file /usr/lib/*-linux-gnu/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1
tests  tmux                       -    command -v tmux
tests  util-linux                 -    command -v setpriv
tests  strace                     -    command -v strace
tests  mandoc                     -    command -v mandoc
ci     dpkg-dev                   rec  dpkg_has dpkg-dev
ci     file                       rec  command -v file
ci     clang                      rec  command -v clang++
ci     libclang-rt-14-dev         rec  dpkg_has libclang-rt-14-dev
ci     lintian                    rec  command -v lintian
ci     cmark-gfm                  -    command -v cmark-gfm
ci     g++-mingw-w64-x86-64-posix -    command -v x86_64-w64-mingw32-g++-posix
ci     wine                       -    command -v wine
ci     wine64                     -    dpkg_has wine64
ci     bindfs                     -    command -v bindfs
EOF2
}

say() { echo "deps: $*" >&2; }
usage() { say "usage: bash scripts/deps.sh [--list] demo|tests|ci"; exit 2; }

have_file() { local f; for f in "$@"; do [ -e "$f" ] && return 0; done; return 1; }
dpkg_has() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

listing=0
if [ "${1:-}" = --list ]; then listing=1; shift; fi
[ $# -eq 1 ] || usage
case $1 in
  demo) levels=(demo) ;;
  tests) levels=(demo tests) ;;
  ci) levels=(demo tests ci) ;;
  *) usage ;;
esac

[ "$listing" -eq 1 ] || [ "${YEARGATE_NO_DEPS:-}" != 1 ] || exit 0

# The packages of this purpose, and those of them that are missing.
wanted=() missing=() missing_rec=() missing_norec=()
while read -r level package recommends probe; do
  [[ " ${levels[*]} " == *" $level "* ]] || continue
  wanted+=("$package")
  [ "$listing" -eq 0 ] || continue
  eval "$probe" >/dev/null 2>&1 && continue
  missing+=("$package")
  if [ "$recommends" = rec ]; then missing_rec+=("$package"); else missing_norec+=("$package"); fi
done < <(list)
if [ "$listing" -eq 1 ]; then printf '%s\n' "${wanted[@]}"; exit 0; fi
[ ${#missing[@]} -gt 0 ] || exit 0

say "needed for $1 and missing: ${missing[*]}"
# The one command that sets the machine up, for whoever must run it.
install_line() {
  echo "${1}apt-get update && ${1}apt-get install -y --no-install-recommends ${missing[*]}"
}
stop() {
  say "$1"
  if command -v apt-get >/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
      say "run:  $(install_line '')"
    elif command -v sudo >/dev/null; then
      say "run:  $(install_line 'sudo ')"
    else
      say "run as root:  $(install_line '')"
    fi
  else
    say "install them with the system's package manager"
  fi
  say "or, on a machine set up by hand, skip this check with YEARGATE_NO_DEPS=1"
  exit 1
}

command -v apt-get >/dev/null || stop "no apt-get here to install them"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  # -n: a password prompt would hang a run nobody watches; it fails instead.
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    stop "installing them needs root, and sudo cannot be used without a password"
  fi
fi
apt() {
  # Another apt run (an unattended upgrade) holding the lock is waited for.
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -y \
    -o DPkg::Lock::Timeout=600 "$@"
}
say "installing them with apt-get${as_root:+ through sudo}"
apt update >/dev/null || stop "apt-get update failed"
[ ${#missing_norec[@]} -eq 0 ] || apt install --no-install-recommends "${missing_norec[@]}" >/dev/null ||
  stop "apt-get install failed"
[ ${#missing_rec[@]} -eq 0 ] || apt install "${missing_rec[@]}" >/dev/null || stop "apt-get install failed"
say "installed: ${missing[*]}"
