#!/usr/bin/env bash
# Whole door runs timed against door_run_baseline, the same system calls and
# flushes without the door's work: median wall time of each, their ratio
# (target at most 1.0), the door's peak memory (target at most 4 MiB), and
# the door with a 1 GiB YEARGATE.LOG (sparse, and real bytes when the disk
# has room) against an empty one: the cost of a run must not grow with the
# log.
#
#   bench/door_run_bench.sh [BUILD_DIR [RUNS]]
#
# BUILD_DIR is a build configured with -DYEARGATE_BENCH=ON (default: the
# YEARGATE_BUILD_DIR variable, else ./build); RUNS is the number of timed
# rounds (default 200). bench/paired_runs runs every program of every case
# once per round, one after the other, so that drift on the machine falls on
# all of them alike, and takes each ratio within a round; the figures are
# the medians. DOOR.SYS and the log are put back before every run, untimed.
# Set YEARGATE_REAL_LOG=0 to skip the case with 1 GiB of real bytes. Three
# more cases put 10,000 other files in an ancestor of the BBS directory, in
# the BBS directory (the working directory) and in the node directory
# (targets: 1.1, 1.1 and 3 times the plain run), and a last one 30,000 in
# the node directory for the peak memory (target at most 4 MiB). Needs
# /usr/bin/time (Debian: apt-get install -y time); strace, if present,
# counts the calls and the directory listings of a plain run.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${YEARGATE_BUILD_DIR:-$here/build}}" && pwd)
runs=${2:-200}
door=$build/yeargate
baseline=$build/bench/door_run_baseline
pairs=$build/bench/paired_runs
gib=1073741824

for program in "$door" "$baseline" "$pairs"; do
  [ -x "$program" ] || { echo "missing $program (configure with -DYEARGATE_BENCH=ON and build)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time: apt-get install -y time" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ygbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
case "$work" in *[[:space:]]*) echo "the temporary directory must not hold blanks: $work" >&2; exit 1;; esac

orig=$here/examples/bbs/node1/DOOR.SYS
lines=$(wc -l < "$orig")
[ "$lines" -eq 52 ] || { echo "$orig has $lines lines, not 52" >&2; exit 1; }

# One BBS directory per case: the bundled example (YEARGATE.CFG naming node1,
# a 52-line node1/DOOR.SYS) and a restore script that puts the drop file and
# the log back as the case wants them.
# The drop file's host name in a case: the BBS of the "lower" cases writes
# door.sys, the door's own spelling, so it is found with no listing.
drop_name() { case $1 in *lower) echo door.sys ;; *) echo DOOR.SYS ;; esac; }

# The BBS directory of a case: one level down where its ancestor is crowded.
case_dir() { case $1 in ancestor) echo "$work/$1/bbs" ;; *) echo "$work/$1" ;; esac; }

# Makes `count` empty files named MSG<n>.TXT in a directory.
fill() {  # dir count
  [ "$2" -gt 0 ] || return 0
  seq 1 "$2" | sed "s|^|$1/MSG|; s|\$|.TXT|" | xargs touch
}

make_case() {  # name log-kind [other-files [where: bbs, node or ancestor]]
  local dir i
  dir=$(case_dir "$1")
  mkdir -p "$dir"
  cp -R "$here/examples/bbs/." "$dir/"
  cp "$orig" "$dir/DOOR.ORIG"
  [ "$(drop_name "$1")" = DOOR.SYS ] || mv "$dir/node1/DOOR.SYS" "$dir/node1/$(drop_name "$1")"
  {
    echo "cp '$dir/DOOR.ORIG' '$dir/node1/$(drop_name "$1")'"
    case $2 in
      empty) echo ": > '$dir/YEARGATE.LOG'" ;;
      *) echo "truncate -s $gib '$dir/YEARGATE.LOG'" ;;  # drops the line just added
    esac
  } > "$dir/restore.sh"
  case $2 in
    empty) : > "$dir/YEARGATE.LOG" ;;
    sparse) truncate -s "$gib" "$dir/YEARGATE.LOG" ;;
    real) { yes $'JOHN DOE has been set to Sec. level 20 on 03-15-1996.\r' || :; } |
            head -c "$gib" > "$dir/YEARGATE.LOG" ;;
  esac
  case ${4:-bbs} in
    bbs) fill "$dir" "${3:-0}" ;;
    node) fill "$dir/node1" "${3:-0}" ;;
    ancestor) fill "$(dirname "$dir")" "${3:-0}" ;;
  esac
}

# A run must really pass: the door ends with exit code 0 on its error paths
# too, so check the log line and the changed drop file once per case.
check_case() {  # name
  local dir before after
  dir=$(case_dir "$1")
  ( cd "$dir" && sh restore.sh )
  before=$(stat -c %s "$dir/YEARGATE.LOG")
  if ( cd "$dir" && "$door" ) | grep -q "Could not find"; then
    echo "the door failed in case $1" >&2; exit 1
  fi
  after=$(stat -c %s "$dir/YEARGATE.LOG")
  tail -c 64 "$dir/YEARGATE.LOG" | grep -q "has been set to Sec. level 20 on" &&
    [ "$after" -gt "$before" ] && ! cmp -s "$orig" "$dir/node1/$(drop_name "$1")" ||
    { echo "the door did not set the level in case $1" >&2; exit 1; }
}

peak_kib() {  # case program: the largest maximum resident set of 5 runs
  local dir peak=0 kib
  dir=$(case_dir "$1")
  for _ in 1 2 3 4 5; do
    ( cd "$dir" && sh restore.sh )
    kib=$(cd "$dir" && /usr/bin/time -v "$2" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$peak"
}

cases=(empty sparse)
make_case empty empty
make_case sparse sparse
free_kib=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
if [ "${YEARGATE_REAL_LOG:-1}" != 0 ] && [ "$free_kib" -gt $((3 * gib / 1024)) ]; then
  make_case real real
  cases+=(real)
  real_note=""
else
  real_note="(skipped: YEARGATE_REAL_LOG=0 or under 3 GiB free in $work)"
fi
crowds=(ancestor working node nodelower)
make_case ancestor empty 10000 ancestor
make_case working empty 10000 bbs
make_case node empty 10000 node
make_case nodelower empty 10000 node
make_case node30k empty 30000 node
for c in "${cases[@]}" "${crowds[@]}" node30k; do check_case "$c"; done
# The 60,000 files just made are written back before the clock starts, not
# in the middle of the runs' own flushes.
sync

# One run of every program in every case per round: the door in each case,
# the baseline beside it (it makes the door's calls, and lists the node
# directory where the door does).
entries=()
for c in "${cases[@]}" "${crowds[@]}"; do
  entries+=("door/$c" "$(case_dir "$c")" "$door" "baseline/$c" "$(case_dir "$c")" "$baseline")
done
"$pairs" "$runs" 10 "${entries[@]}" > "$work/pairs"

# The median time of a program in a case, and the median within rounds of
# its time over the reference's (the door's plain run). The door over the
# baseline is the inverse of the baseline's ratio: the median of the inverse
# ratios is the inverse of their median.
field() { awk -v n="$1" -v f="$2" '$1 == n {print $f}' "$work/pairs"; }
ms() { field "$1/$2" 2; }
to_plain() { field "$1" 5; }
inverse() { awk -v r="$1" 'BEGIN {printf "%.2f", 1 / r}'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN {print (r <= t) ? "met" : "missed"}'; }
plain_ratio=$(inverse "$(field baseline/empty 5)")
plain_spread="$(inverse "$(field baseline/empty 7)") to $(inverse "$(field baseline/empty 6)")"

echo "door run benchmark: $runs rounds, each running every program of every case once, in turn"
echo "  door      $door"
echo "  baseline  $baseline"
echo "  BBS       $work/<case> (YEARGATE.CFG, node1/DOOR.SYS of 52 lines)"
echo
printf '%-22s door %8s ms   baseline %8s ms   door / baseline %s (middle half %s; target at most 1.00: %s)\n' \
  "plain run:" "$(ms door empty)" "$(ms baseline empty)" "$plain_ratio" "$plain_spread" \
  "$(verdict "$plain_ratio" 1.0)"
for c in "${cases[@]:1}"; do
  g=$(to_plain "door/$c")
  printf '%-22s door %8s ms   baseline %8s ms   door / plain door %s (same within 10%%: %s)\n' \
    "1 GiB $c log:" "$(ms door "$c")" "$(ms baseline "$c")" "$g" \
    "$(awk -v g="$g" 'BEGIN {print (g <= 1.10 && g >= 0.90) ? "yes" : "no"}')"
done
[ -n "$real_note" ] && printf '%-22s %s\n' "1 GiB real log:" "$real_note"
for c in "${crowds[@]}"; do
  target=1.1
  case $c in node*) target=3 ;; esac
  g=$(to_plain "door/$c")
  printf '%-22s door %8s ms   baseline %8s ms   door / plain door %s (target at most %s: %s)   baseline / plain door %s\n' \
    "10,000 in $c dir:" "$(ms door "$c")" "$(ms baseline "$c")" "$g" "$target" "$(verdict "$g" "$target")" \
    "$(to_plain "baseline/$c")"
  [ "$c" = node ] && echo "  (node1/DOOR.SYS: the door's door.sys is found ignoring case, by one listing)"
  [ "$c" = nodelower ] && echo "  (node1/door.sys: found by its spelling; the one listing is for the missing DOORFILE.TMP)"
done

echo
for c in "${cases[@]}" node30k; do
  dk=$(peak_kib "$c" "$door")
  bk=$(peak_kib "$c" "$baseline")
  printf '%-26s door %6s KiB (target at most 4096 KiB: %s)   baseline %6s KiB\n' \
    "peak memory, $c log:" "$dk" "$(verdict "$dk" 4096)" "$bk"
done

if command -v strace >/dev/null; then
  echo
  for program in "$door" "$baseline"; do
    ( cd "$work/empty" && sh restore.sh && strace -f -qq -y -o "$work/trace" "$program" >/dev/null )
    calls=$(grep -vc '^+++' "$work/trace" || true)
    opens=$(grep -c 'O_DIRECTORY' "$work/trace" || true)
    listed=$( { grep -o 'getdents64([0-9]*<[^>]*>' "$work/trace" || true; } | sed 's/.*<\(.*\)>/\1/' |
      sed "s|^$work/|<case>/|" | sort -u | tr '\n' ' ')
    printf '%-22s %s: %s system calls, %s directory opens, listed: %s\n' "calls per run:" \
      "$(basename "$program")" "$calls" "$opens" "${listed:-none}"
  done
fi
