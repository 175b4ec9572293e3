#!/usr/bin/env bash
# Whole door runs timed against reference_door, a C program that does the
# door's whole job with the door's safety, after checking in every case that
# the two write the same DOOR.SYS and YEARGATE.LOG byte for byte.
#
#   bench/door_run_bench.sh [BUILD_DIR [RUNS [SEED]]]
#
# BUILD_DIR is a build configured with -DYEARGATE_BENCH=ON (default: the
# YEARGATE_BUILD_DIR variable, else ./build); RUNS is the number of timed
# rounds (default 200); SEED fixes the order of the runs (default: from the
# clock; printed either way, so a run can be repeated). bench/paired_runs
# runs every program of every case once per round, in an order shuffled
# anew each round, so that drift on the machine falls on all of them alike,
# and the ratios are taken within a round; the figures are the medians over
# the rounds and the middle half (25th to 75th percentile) of the ratios.
# DOOR.SYS and the log are put back before every run, untimed.
#
# The cases, each with the door and the reference:
#   plain      the bundled example: YEARGATE.CFG naming node1, a 52-line
#              node1/DOOR.SYS, an empty log (target: door / reference <= 1.10)
#   sparse     a 1 GiB sparse YEARGATE.LOG
#   real       a 1 GiB YEARGATE.LOG of real bytes (needs 3 GiB free; skip
#              with YEARGATE_REAL_LOG=0)
#   ancestor   10,000 other files in an ancestor of the BBS directory
#   working    10,000 in the BBS directory (the working directory)
#              (these four: the door within 10 % of its plain run)
#   node       10,000 in the node directory, the drop file DOOR.SYS (target:
#              door / reference <= 1.05)
#   nodelower  the same, the drop file door.sys
#   node100k   100,000 in the node directory
#   big        a DOOR.SYS of 4 MiB - 1 (the 52 lines, then more lines, the
#              largest drop file the door reads; target: <= 1.2)
# With YEARGATE_BASE_DOOR=PATH another build of the door (an earlier commit)
# runs in the plain case beside them (target: door / that door <= 0.75).
# Peak memory (maximum resident set) and minor page faults, medians of 12
# runs under /usr/bin/time, in the plain case and with 10,000 and 100,000
# names in the node directory (target at most 1,800 KiB at 100,000).
# Needs /usr/bin/time (Debian: apt-get install -y time); strace, if present,
# counts the calls of a plain run.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${YEARGATE_BUILD_DIR:-$here/build}}" && pwd)
runs=${2:-200}
seed=${3:-}
door=$build/yeargate
reference=${YEARGATE_REFERENCE:-$build/bench/reference_door}
base=${YEARGATE_BASE_DOOR:-}
[ -z "$base" ] || [ -x "$base" ] || { echo "YEARGATE_BASE_DOOR: no program at $base" >&2; exit 1; }
pairs=$build/bench/paired_runs
gib=1073741824

for program in "$door" "$reference" "$pairs"; do
  [ -x "$program" ] || { echo "missing $program (configure with -DYEARGATE_BENCH=ON and build)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time: apt-get install -y time" >&2; exit 1; }
# The reference's seccomp tree gives the verdicts of the same list as a chain.
filter_check=$("$reference" --check-filter) || { echo "$filter_check" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ygbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
case "$work" in *[[:space:]]*) echo "the temporary directory must not hold blanks: $work" >&2; exit 1;; esac

orig=$here/examples/bbs/node1/DOOR.SYS
lines=$(wc -l < "$orig")
[ "$lines" -eq 52 ] || { echo "$orig has $lines lines, not 52" >&2; exit 1; }

# The drop file's host name in a case: the BBS of the "lower" case writes
# door.sys, the door's own spelling, so it is found with no listing.
drop_name() { case $1 in *lower) echo door.sys ;; *) echo DOOR.SYS ;; esac; }

# The BBS directory of a case: one level down where its ancestor is crowded.
case_dir() { case $1 in ancestor) echo "$work/$1/bbs" ;; *) echo "$work/$1" ;; esac; }

# Makes `count` empty files named MSG<n>.TXT in a directory.
fill() {  # dir count
  [ "$2" -gt 0 ] || return 0
  seq 1 "$2" | sed "s|^|$1/MSG|; s|\$|.TXT|" | xargs touch
}

# One BBS directory per case: the bundled example and a restore script that
# puts the drop file and the log back as the case wants them.
make_case() {  # name log-kind [other-files [where: bbs, node or ancestor]]
  local dir
  dir=$(case_dir "$1")
  mkdir -p "$dir"
  cp -R "$here/examples/bbs/." "$dir/"
  case $1 in
    big) { cat "$orig"; yes $'A LINE THE BBS WROTE AFTER THE FIFTY-SECOND, KEPT AS IT IS\r' || :; } |
           head -c $((4 * 1048576 - 1)) > "$dir/DOOR.ORIG"
         cp "$dir/DOOR.ORIG" "$dir/node1/DOOR.SYS" ;;
    *) cp "$orig" "$dir/DOOR.ORIG" ;;
  esac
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

# What a run left: the drop file whole, the log's size and its last 4 KiB
# (the logs of 1 GiB are the same bytes before the line).
result() {  # name out
  local dir
  dir=$(case_dir "$1")
  { cat "$dir/node1/$(drop_name "$1")"; stat -c %s "$dir/YEARGATE.LOG"; tail -c 4096 "$dir/YEARGATE.LOG"; } > "$2"
}

# The door must really pass (it ends with exit code 0 in its handlers too),
# and the reference must leave the very same bytes.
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
    [ "$after" -gt "$before" ] && ! cmp -s "$dir/DOOR.ORIG" "$dir/node1/$(drop_name "$1")" ||
    { echo "the door did not set the level in case $1" >&2; exit 1; }
  result "$1" "$work/door.result"
  ( cd "$dir" && sh restore.sh && "$reference" > /dev/null ) ||
    { echo "the reference failed in case $1" >&2; exit 1; }
  result "$1" "$work/reference.result"
  cmp -s "$work/door.result" "$work/reference.result" ||
    { echo "case $1: the door and the reference left different DOOR.SYS or YEARGATE.LOG" >&2; exit 1; }
  [ ! -e "$dir/node1/DOORFILE.TMP" ] || { echo "case $1: DOORFILE.TMP left behind" >&2; exit 1; }
}

# The median maximum resident set (KiB) and minor page faults of 12 runs.
memory() {  # case program: prints "kib faults"
  local dir
  dir=$(case_dir "$1")
  : > "$work/memory"
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12; do
    ( cd "$dir" && sh restore.sh )
    (cd "$dir" && /usr/bin/time -f '%M %R' -o "$work/rusage" "$2" > /dev/null) && cat "$work/rusage" >> "$work/memory"
  done
  echo "$(cut -d' ' -f1 "$work/memory" | sort -n | awk '{v[NR] = $1} END {print int((v[6] + v[7]) / 2)}')" \
       "$(cut -d' ' -f2 "$work/memory" | sort -n | awk '{v[NR] = $1} END {print int((v[6] + v[7]) / 2)}')"
}

cases=(plain sparse)
make_case plain empty
make_case sparse sparse
free_kib=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
if [ "${YEARGATE_REAL_LOG:-1}" != 0 ] && [ "$free_kib" -gt $((3 * gib / 1024)) ]; then
  make_case real real
  cases+=(real)
  real_note=""
else
  real_note="(skipped: YEARGATE_REAL_LOG=0 or under 3 GiB free in $work)"
fi
make_case ancestor empty 10000 ancestor
make_case working empty 10000 bbs
make_case node empty 10000 node
make_case nodelower empty 10000 node
make_case node100k empty 100000 node
make_case big empty
cases+=(ancestor working node nodelower node100k big)
for c in "${cases[@]}"; do check_case "$c"; done
# The files just made are written back before the clock starts, not in the
# middle of the runs' own flushes.
sync

# Entry 2k is the door in case k, 2k+1 the reference beside it.
entries=()
for c in "${cases[@]}"; do
  entries+=("door/$c" "$(case_dir "$c")" "$door" "reference/$c" "$(case_dir "$c")" "$reference")
done
[ -z "$base" ] || entries+=("base/plain" "$(case_dir plain)" "$base")
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
"$pairs" ${seed:+--seed "$seed"} --times "$work/times" "$runs" 10 "${entries[@]}" > "$work/pairs"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# Column of a program in the times file (from 1).
column() {  # program case
  local i=0 c
  for c in "${cases[@]}"; do
    [ "$c" = "$2" ] && { [ "$1" = door ] && echo $((2 * i + 1)) || echo $((2 * i + 2)); return; }
    i=$((i + 1))
  done
}
# Median time of a program in a case.
ms() { awk -v n="$1/$2" '$1 == n {print $2}' "$work/pairs"; }
# The per-round ratios of column a over column b: "median p25 p75".
ratio() {  # a b
  awk -v a="$1" -v b="$2" '{print $a / $b}' "$work/times" | sort -g |
    awk '{r[NR - 1] = $1} END {n = NR; q = function_unused;
      printf "%.3f %.3f %.3f", r[int(0.5 * (n - 1) + 0.5)], r[int(0.25 * (n - 1) + 0.5)], r[int(0.75 * (n - 1) + 0.5)]}'
}
verdict() { awk -v r="$1" -v t="$2" 'BEGIN {print (r <= t) ? "met" : "missed"}'; }

echo "door run benchmark: $runs rounds, each running every program of every case once, shuffled"
echo "  $(head -1 "$work/pairs") (give it as the third argument to repeat this order)"
echo "  door       $door"
echo "  reference  $reference"
echo "  BBS        $work/<case> (YEARGATE.CFG, node1/DOOR.SYS of 52 lines)"
echo "  load average before $load_before, after $load_after"
echo "  every case: the door and the reference left the same DOOR.SYS and YEARGATE.LOG"
echo "  reference $filter_check"
echo
printf '%-26s %9s %9s   %s\n' "case" "door ms" "ref. ms" "door / reference, median (middle half)      door / plain door"
plain_col=$(column door plain)
for c in "${cases[@]}"; do
  d=$(column door "$c")
  read -r rm r25 r75 <<< "$(ratio "$d" "$(column reference "$c")")"
  target=""
  case $c in
    plain) target="target <= 1.10: $(verdict "$rm" 1.10)" ;;
    node) target="target <= 1.05: $(verdict "$rm" 1.05)" ;;
    big) target="target <= 1.2: $(verdict "$rm" 1.2)" ;;
  esac
  to_plain=""
  if [ "$c" != plain ]; then
    read -r pm p25 p75 <<< "$(ratio "$d" "$plain_col")"
    to_plain="$pm ($p25-$p75)"
    case $c in sparse|real|ancestor|working)
      to_plain="$to_plain, within 10 %: $(awk -v g="$pm" 'BEGIN {print (g <= 1.10 && g >= 0.90) ? "yes" : "no"}')" ;;
    esac
  fi
  printf '%-26s %9s %9s   %-5s (%s-%s) %-22s %s\n' "$c" "$(ms door "$c")" "$(ms reference "$c")" \
    "$rm" "$r25" "$r75" "$target" "$to_plain"
done
[ -n "$real_note" ] && printf '%-26s %s\n' "real" "$real_note"

if [ -n "$base" ]; then
  read -r bm b25 b75 <<< "$(ratio "$plain_col" $((2 * ${#cases[@]} + 1)))"
  printf '%-26s %9s %9s   %-5s (%s-%s) target <= 0.75: %s\n' "plain, door / base door" "$(ms door plain)" \
    "$(ms base plain)" "$bm" "$b25" "$b75" "$(verdict "$bm" 0.75)"
  echo "  base door  $base"
fi

echo
printf '%-28s %20s %20s\n' "median of 12 runs" "door KiB / faults" "reference KiB / faults"
for c in plain node node100k; do
  read -r dk df <<< "$(memory "$c" "$door")"
  read -r rk rf <<< "$(memory "$c" "$reference")"
  target=""
  [ "$c" = node100k ] && target="(target at most 1800 KiB: $(verdict "$dk" 1800))"
  printf '%-28s %12s %7s %12s %7s %s\n' "peak memory, $c:" "$dk" "$df" "$rk" "$rf" "$target"
done
if [ -n "$base" ]; then
  read -r bk bf <<< "$(memory plain "$base")"
  printf '%-28s %12s %7s\n' "peak memory, plain, base:" "$bk" "$bf"
fi

if command -v strace >/dev/null; then
  echo
  for program in "$door" "$reference"; do
    ( cd "$work/plain" && sh restore.sh && strace -f -qq -o "$work/trace" "$program" >/dev/null )
    calls=$(grep -vc '^+++' "$work/trace" || true)
    printf '%-26s %s: %s system calls\n' "calls per plain run:" "$(basename "$program")" "$calls"
  done
fi
