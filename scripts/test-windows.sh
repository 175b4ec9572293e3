#!/usr/bin/env bash
# Cross-builds Yeargate for 64-bit Windows with MinGW-w64 and runs the test
# binary under Wine, in a Wine prefix of its own that is removed afterwards;
# then runs yeargate.exe on Wine's console in tmux at 80 by 25 and checks
# the screen. Makes the Windows zip with cpack in BUILD_DIR and checks it:
# its HTML manual pages (made with mandoc) in Windows words, its guides as
# HTML pages in CR LF lines (rendered with cmark-gfm where it is installed),
# the programs' help naming its documents, its batch file yeargate-in.cmd
# and the shared-log recipe of docs/windows.md under Wine's cmd. Installs
# nothing. Exits non-zero on any failure.
#
#   scripts/test-windows.sh [BUILD_DIR] [-- GTEST_ARGS...]
#
# BUILD_DIR defaults to a temporary directory. Needs x86_64-w64-mingw32-g++-posix,
# cmake, mandoc, wine64 (or wine), libfaketime for the runs on fixed dates, and
# tmux for the console check (skipped without it); scripts/deps.sh ci installs
# them all.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=""
if [[ $# -gt 0 && $1 != "--" ]]; then
  build=$1
  shift
fi
[[ $# -gt 0 && $1 == "--" ]] && shift
gtest_args=("$@")

fail() { echo "test-windows: $*" >&2; exit 1; }
# A single program under Wine: two minutes is far more than any takes.
bounded() { timeout -k 5 120 "$@"; }

command -v x86_64-w64-mingw32-g++-posix >/dev/null || fail "x86_64-w64-mingw32-g++-posix not found"
command -v cmake >/dev/null || fail "cmake not found"
command -v mandoc >/dev/null || fail "mandoc not found: the zip's manual pages are made with it"
wine=$(command -v wine64 || true)
[[ -z $wine && -x /usr/lib/wine/wine64 ]] && wine=/usr/lib/wine/wine64
[[ -z $wine ]] && wine=$(command -v wine || true)
[[ -n $wine ]] || fail "wine64 not found"
wineserver=$(command -v wineserver || true)
[[ -z $wineserver && -x /usr/lib/wine/wineserver64 ]] && wineserver=/usr/lib/wine/wineserver64

work=$(mktemp -d "${TMPDIR:-/tmp}/yeargate-win.XXXXXX")
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
cleanup() {
  [[ -n $wineserver ]] && "$wineserver" -k >/dev/null 2>&1 || true
  if [[ -n ${tmux_socket:-} ]]; then tmux -L "$tmux_socket" kill-server >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
[[ -n $build ]] || build=$work/build
mkdir -p "$build" && build=$(cd "$build" && pwd)

# --- Build ----------------------------------------------------------------
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
echo "== cross build in $build"
cmake -S "$here" -B "$build" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DYEARGATE_WERROR="${YEARGATE_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "${YEARGATE_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# --- The zip ------------------------------------------------------------------
# What a sysop unpacks: the tested programs, stripped, and their documents.
echo "== the Windows zip"
(cd "$build" && cpack -G ZIP >/dev/null)
zips=("$build"/yeargate-*-win64.zip)
[[ ${#zips[@]} -eq 1 && -f ${zips[0]} ]] || fail "cpack made no yeargate-*-win64.zip"
zip=${zips[0]}
top=$(basename "$zip" .zip)
guides=(quickstart.html windows.html setup.html apply.html log.html troubleshooting.html)
in_zip=(yeargate.exe yeargate-check.exe yeargate-apply.exe yeargate-level.js YEARGATE.CFG.example
        LICENSE yeargate.html yeargate-check.html yeargate.cfg.html yeargate-apply.html
        DOOR.SYS.example yeargate-in.cmd "${guides[@]}")
listing=$(cmake -E tar tf "$zip")
for f in "${in_zip[@]}"; do
  grep -qx "$top/$f" <<<"$listing" || fail "not in the zip: $f"
done
mkdir -p "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$zip")
unzipped=$work/unzipped/$top
echo "== $zip: $(wc -l <<<"$listing") files"

# The manual pages in Windows words: no POSIX path (a / that starts a name
# of two or more characters; Windows switches such as /d and /H are single
# letters), no page named as name(section), nothing left to fill in.
for html in "$unzipped"/yeargate*.html; do
  text=$(sed -e 's/<[^>]*>//g' -e 's/&gt;/>/g; s/&lt;/</g; s/&amp;/\&/g' "$html")
  posix=$(grep -nE "(^|[[:space:](\"'=])/[A-Za-z0-9._-]{2,}|~/" <<<"$text" || true)
  [[ -z $posix ]] || fail "$(basename "$html") names POSIX paths: $posix"
  pages=$(grep -nE '[a-z-]\([158]\)' <<<"$text" || true)
  [[ -z $pages ]] || fail "$(basename "$html") names manual pages as on POSIX: $pages"
  ! grep -q '@YEARGATE_[A-Z_]*@' <<<"$text" || fail "$(basename "$html"): a placeholder is left"
done
# The guides (which tell Linux as well) and the batch file in CR LF lines,
# as Notepad and cmd read them; every page names the other guides by their
# pages in the zip, never as Markdown files.
for f in "${guides[@]}" yeargate-in.cmd; do
  lines=$(wc -l < "$unzipped/$f")
  [[ $lines -gt 0 && $(grep -c $'\r$' "$unzipped/$f") -eq $lines ]] || fail "$f: not every line ends in CR LF"
done
for html in "$unzipped"/*.html; do
  md=$(grep -noE '(^|[^A-Za-z0-9_.-])(quickstart|windows|setup|log|troubleshooting|apply)\.md' "$html" || true)
  [[ -z $md ]] || fail "$(basename "$html") names a guide as Markdown: $md"
done
grep -q '<table>' "$unzipped/quickstart.html" || echo "   the guides are not rendered (no cmark-gfm): their text in <pre>"

# --- Wine prefix ----------------------------------------------------------
start=$(date +%s)
echo "== Wine prefix in $WINEPREFIX"
mkdir -p "$WINEPREFIX"
bounded "$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
# A second drive, D:, for the tests of drives other than C:.
mkdir -p "$work/drive-d"
ln -s "$work/drive-d" "$WINEPREFIX/dosdevices/d:"
export YEARGATE_TEST_DRIVE=D:

# The programs as unpacked from the zip start and know their version.
version=$(bounded "$wine" "$unzipped/yeargate-check.exe" --version | tr -d '\r') || fail "the zip's yeargate-check.exe"
[[ $version == "yeargate-check "* ]] || fail "the zip's yeargate-check.exe --version: $version"
# /? is yeargate-check's --help, as Windows programs answer it.
usage=$(bounded "$wine" "$unzipped/yeargate-check.exe" '/?' | tr -d '\r') || fail "yeargate-check.exe /? failed"
[[ $usage == "usage: yeargate-check"* && $usage == "$(bounded "$wine" "$unzipped/yeargate-check.exe" --help | tr -d '\r')" ]] ||
  fail "yeargate-check.exe /? is not its usage: $usage"
# The door's --help names the documents of the zip, each of them there.
help=$(bounded "$wine" "$unzipped/yeargate.exe" --help | tr -d '\r') || fail "yeargate.exe --help failed"
# A list too wide for the console goes on under its first item.
named=$(awk '/^(Manual pages|Guides|Example configuration): / { sub(/^[^:]*: /, ""); print; more = 1; next }
             more && /^        [^ ]/ { sub(/^ +/, ""); print; next }
             { more = 0 }' <<<"$help" | tr ',' '\n' | tr -d ' ' | sed '/^$/d')
[[ $(wc -l <<<"$named") -ge 8 ]] || fail "yeargate.exe --help names too few documents: $help"
while IFS= read -r doc; do
  grep -qx "$top/$doc" <<<"$listing" || fail "yeargate.exe --help names $doc, which the zip lacks"
done <<<"$named"
grep -q 'in the folder of yeargate.exe' <<<"$help" || fail "yeargate.exe --help does not say where they are"
echo "== yeargate-check.exe /? is its usage; yeargate.exe --help names $(wc -l <<<"$named") documents of the zip"

# --- Unit and end-to-end tests ------------------------------------------
# libfaketime in every Wine process reads the date from this file at each
# clock call; the test runner writes a date into it for a run on a fixed
# date and "+0" (the real time) otherwise. The door is not told anything.
faketime_lib=""
for lib in /usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1 \
           /usr/lib/faketime/libfaketimeMT.so.1 /usr/local/lib/faketime/libfaketimeMT.so.1; do
  [[ -f $lib ]] && { faketime_lib=$lib; break; }
done
[[ -n $faketime_lib ]] || echo "test-windows: no libfaketime; the runs on fixed dates will fail" >&2
echo "+0" > "$work/faketime"

# Every test runs in the one process, so the process as a whole has a time
# limit (YEARGATE_WINE_TESTS_LIMIT seconds); the tests bound their own waits
# well inside it.
tests_limit=${YEARGATE_WINE_TESTS_LIMIT:-360}
echo "== yeargate_tests.exe under $(basename "$wine") (limit $tests_limit s)"
tests_start=$(date +%s)
set +e
if [[ -n $faketime_lib ]]; then
  LD_PRELOAD=$faketime_lib FAKETIME_TIMESTAMP_FILE=$work/faketime FAKETIME_NO_CACHE=1 \
    FAKETIME_DONT_FAKE_MONOTONIC=1 timeout -k 10 "$tests_limit" \
    "$wine" "$build/yeargate_tests.exe" "${gtest_args[@]}"
else
  timeout -k 10 "$tests_limit" "$wine" "$build/yeargate_tests.exe" "${gtest_args[@]}"
fi
status=$?
set -e
echo "== tests took $(( $(date +%s) - tests_start )) s"
[[ $status -ne 124 && $status -ne 137 ]] ||
  fail "yeargate_tests.exe passed its limit of $tests_limit s and was stopped"
[[ $status -eq 0 ]] || fail "yeargate_tests.exe failed ($status)"

# --- The event log -------------------------------------------------------------
# Wine's event log is a trace on standard error: a run that fails reports
# one error event, a run that sets a level one information event, each
# holding the door's line.
echo "== yeargate.exe reports to the event log"
events=$work/events
mkdir -p "$events/node1"
(cd "$events" && WINEDEBUG=-all,+eventlog bounded "$wine" "$build/yeargate.exe" > out 2> trace) ||
  fail "yeargate.exe without YEARGATE.CFG"
grep -aq 'err:eventlog:ReportEventW L"the door ends in its configuration handler: error 53 File not found; file .*operation: opening YEARGATE.CFG for reading"' "$events/trace" ||
  fail "no error event: $(grep -a eventlog "$events/trace" | head -3)"
printf 'NODE1\r\nreserved\r\n0\r\n0\r\n18\r\n20\r\n10\r\n' > "$events/YEARGATE.CFG"
for n in $(seq 1 52); do
  case $n in
    10) line="JANE CALLER" ;; 11) line="Lewisville, TX" ;; 15) line=10 ;; 32) line=05/12/70 ;;
    *) line=0 ;;
  esac
  printf '%s\r\n' "$line"
done > "$events/node1/DOOR.SYS"
(cd "$events" && WINEDEBUG=-all,+eventlog bounded "$wine" "$build/yeargate.exe" > out 2> trace) ||
  fail "yeargate.exe setting a level"
grep -aq 'trace:eventlog:ReportEventW L"the door set the level to \\"20\\" in .*JANE CALLER has been set to Sec. level 20 on ' "$events/trace" ||
  fail "no information event: $(grep -a eventlog "$events/trace" | head -3)"
! grep -aq 'err:eventlog' "$events/trace" || fail "an error event for a level set"
echo "== event log: one error event for a failed run, one information event for a level set"

# --- yeargate-apply.exe from the zip, with a stand-in tool ---------------------
# The door beside it sets level 20; the stand-in (a real .exe, its C runtime
# splitting the command line) records the arguments it was given.
echo "== yeargate-apply.exe with a stand-in tool"
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
apply_dir=$work/apply
mkdir -p "$apply_dir"
cp "$here/docs/YEARGATE.CFG.example" "$apply_dir/YEARGATE.CFG"
alias_line='Jane "Q"; $(x) `y` & | ^ %PATH%'
awk -v alias="$alias_line" 'NR == 36 { print alias "\r"; next } { print }' \
  "$here/examples/bbs/node1/DOOR.SYS" > "$apply_dir/DOOR.SYS"
printf 'package = command\r\ntool = %s\r\nargs = %s --user=%%user_number%% %%alias%% %%level%%\r\n' \
  "$(winpath "$build/yeargate_apply_stand_in.exe")" "$(winpath "$apply_dir/args")" \
  > "$apply_dir/YEARGATE.APPLY"
(cd "$apply_dir" && bounded "$wine" "$unzipped/yeargate-apply.exe" > out) || fail "yeargate-apply.exe exit status"
[[ $(sed -n 15p "$apply_dir/DOOR.SYS" | tr -d '\r') == 20 ]] || fail "yeargate-apply.exe: the door set no level"
expected=$(printf '%s\0' "--user=14" "$alias_line" "20" | od -c)
[[ $(od -c < "$apply_dir/args") == "$expected" ]] ||
  fail "yeargate-apply.exe: the stand-in got $(od -c < "$apply_dir/args")"
echo "== yeargate-apply.exe: the alias reached the tool as one argument"

# --- The zip's start script and the shared log of docs/windows.md ------------
# Two nodes of a new board: the log made and linked into both by the recipe
# as a sysop types it, then each node's door started by yeargate-in.cmd
# (the zip's, which starts the yeargate.exe beside it) from another folder.
echo "== yeargate-in.cmd and the shared log, with Wine's cmd"
board=$work/board
for n in 1 2; do
  mkdir -p "$board/node$n" "$board/drop$n"
  printf '%s\r\nreserved\r\n0\r\n0\r\n18\r\n20\r\n10\r\n' "$(winpath "$board/drop$n")" \
    > "$board/node$n/YEARGATE.CFG"
  cp "$unzipped/DOOR.SYS.example" "$board/drop$n/DOOR.SYS"
done
printf '%s\r\n' "cd /d $(winpath "$board")" 'if not exist YEARGATE.LOG type nul > YEARGATE.LOG' \
  'mklink /H node1\YEARGATE.LOG YEARGATE.LOG' 'mklink /H node2\YEARGATE.LOG YEARGATE.LOG' > "$board/link.cmd"
(cd "$work" && "$wine" cmd /c "$(winpath "$board/link.cmd")" > "$board/link.out" 2>&1) ||
  fail "the shared-log recipe: $(tr -d '\r' < "$board/link.out")"
for n in 1 2; do
  (cd "$work" && "$wine" cmd /c "$(winpath "$unzipped/yeargate-in.cmd")" "$(winpath "$board/node$n")" \
    > "$board/in.out" 2>&1) || fail "yeargate-in.cmd node$n: $(tr -d '\r' < "$board/in.out")"
  [[ $(sed -n 15p "$board/drop$n/DOOR.SYS" | tr -d '\r') == 20 ]] || fail "yeargate-in.cmd node$n: no level 20"
done
[[ $(grep -c 'has been set to Sec. level 20' "$board/YEARGATE.LOG") -eq 2 ]] ||
  fail "the shared log holds $(grep -c 'has been set' "$board/YEARGATE.LOG") lines, not 2"
set +e
"$wine" cmd /c "$(winpath "$unzipped/yeargate-in.cmd")" > /dev/null 2>&1
status=$?
set -e
[[ $status -eq 2 ]] || fail "yeargate-in.cmd without a directory: exit status $status"
echo "== yeargate-in.cmd ran both nodes' doors; their lines are in the one shared log"

# --- The console ------------------------------------------------------------
if ! command -v tmux >/dev/null; then
  echo "== console checks skipped: no tmux"
else
  tmux_socket="yeargate-win-$$"
  mkdir -p "$work/console" "$work/pattern"
  env_prefix="WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all LANG=C.UTF-8"
  check() { [[ $2 == "$3" ]] || fail "console: $1: got '$2', expected '$3'"; }
  wait_for() { for _ in $(seq 1 300); do [[ -f $1 ]] && return 0; sleep 0.1; done; fail "console: $2"; }
  screen() { tmux -L "$tmux_socket" capture-pane -p "$@" -t "$session"; }

  echo "== yeargate.exe on Wine's console, tmux 80x25"
  session=door
  # No YEARGATE.CFG there: the banner, then the configuration handler's lines.
  tmux -L "$tmux_socket" new-session -d -s "$session" -x 80 -y 25 \
    "cd '$work/console' && $env_prefix '$wine' '$build/yeargate.exe'; echo \$? > exit-code; sleep 60"
  wait_for "$work/console/exit-code" "yeargate.exe did not end"
  sleep 0.3  # let the console's last output reach the pane
  mapfile -t rows < <(screen)
  styled=$(screen -e | head -n 1)
  check "exit code" "$(cat "$work/console/exit-code")" 0
  check "row 1" "${rows[0]:-}" "Yeargate v1.00"
  check "row 2" "${rows[1]:-}" "Security level by age, for DOOR.SYS"
  check "row 3" "${rows[2]:-}" "Could not find YEARGATE.CFG. This file MUST be in the same"
  check "row 4" "${rows[3]:-}" "directory as YEARGATE.EXE!"
  check "row 25" "${rows[24]:-}" ""
  check "cursor" "$(tmux -L "$tmux_socket" display -p -t "$session" '#{cursor_flag} #{cursor_x} #{cursor_y}')" "1 0 4"
  # Bright cyan on black: SGR 96, with black given as 40 or left as the default.
  esc=$'\e'
  if [[ $styled != "${esc}[96mYeargate v1.00"* && $styled != "${esc}[96m${esc}[40mYeargate v1.00"* ]]; then
    fail "console: the banner is not bright cyan on black: $(printf '%q' "${styled:0:40}")"
  fi
  echo "== console: banner bright cyan, bottom row blank, cursor shown below the text"

  echo "== the console drawing of Win32Console.DrawsTheScreenPattern"
  session=pattern
  tmux -L "$tmux_socket" new-session -d -s "$session" -x 80 -y 25 \
    "cd '$work/pattern' && YEARGATE_CONSOLE_PATTERN=1 $env_prefix '$wine' '$build/yeargate_tests.exe' \
     --gtest_brief=1 --gtest_filter=Win32Console.DrawsTheScreenPattern; echo \$? > exit-code; sleep 60"
  wait_for "$work/pattern/drawn" "the pattern was not drawn"
  sleep 0.3
  mapfile -t rows < <(screen)
  cursor=$(tmux -L "$tmux_socket" display -p -t "$session" '#{cursor_flag} #{cursor_x} #{cursor_y}')
  touch "$work/pattern/release"
  wait_for "$work/pattern/exit-code" "the pattern test did not end"
  check "pattern exit code" "$(cat "$work/pattern/exit-code")" 0
  printf -v blanks '%69s' ''
  first="line 7 ☺█${blanks}XY"  # nine characters, blanks to column 78, cut at 80
  check "pattern row 1" "${rows[0]:-}" "$first"
  check "pattern row 2" "${rows[1]:-}" "line 8 ☺█"
  check "pattern row 24" "${rows[23]:-}" "line 30 ☺█"
  check "pattern row 25" "${rows[24]:-}" "BOTTOM"
  check "pattern cursor" "$cursor" "1 4 9"
  echo "== console: the window scrolls over rows 1 to 24, row 25 stays"
fi
echo "== Wine part took $(( $(date +%s) - start )) s"
