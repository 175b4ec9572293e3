#!/usr/bin/env bash
# Checks every #include "..." of src/ against the table of layers in
# docs/architecture.md (section Layers), the one place the rules are kept:
# the doc says how the table is read. Also refuses any word of a host's own
# (_WIN32, SIGPIPE, __linux__, __APPLE__ and the like) outside src/platform/
# and src/testing/: the layers above say what differs in the platform's
# words (platform/host.h), never by branching on the host. Names each file,
# line and include or word that goes against it, and exits 1.
#   bash scripts/check-layers.sh [ROOT]   (default: this checkout)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
doc=$root/docs/architecture.md
[ -f "$doc" ] && [ -d "$root/src" ] || { echo "check-layers: no $doc or $root/src" >&2; exit 2; }

# The words by which code tells one host from another.
host_words='_WIN32|_WIN64|__MINGW32__|__MINGW64__|__CYGWIN__|_MSC_VER|__linux__|__linux|__gnu_linux__|__APPLE__|__MACH__|__unix__|__unix|__FreeBSD__|__OpenBSD__|__NetBSD__|__DragonFly__|__sun|__ANDROID__|SIGPIPE|SIGXFSZ'
host_lines=$(cd "$root/src" && grep -rnwE --include='*.h' --include='*.cc' --include='*.c' \
  "$host_words" . | sed 's#^\./##' || true)
# Only the top-level platform/ and testing/ may name them.
host_lines=$(printf '%s\n' "$host_lines" | grep -vE '^(platform|testing)/' | grep . || true)
host_bad=0
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  file=${hit%%:*}
  rest=${hit#*:}
  word=$(grep -owE "$host_words" <<<"${rest#*:}" | head -n 1)
  echo "src/$file:${rest%%:*}: \`$word\`: the host is told apart outside platform/ (say it in the words of platform/host.h)"
  host_bad=$((host_bad + 1))
done <<<"$host_lines"

{
  # R <tab> layer paths <tab> paths it may use: one line a row of the table.
  awk '
    function ticks(s,   out) {
      out = ""
      while (match(s, /`[^`]+`/)) {
        out = out (out == "" ? "" : " ") substr(s, RSTART + 1, RLENGTH - 2)
        s = substr(s, RSTART + RLENGTH)
      }
      return out
    }
    /^## / { section = $0; next }
    section == "## Layers" && /^\|/ { seen++; if (seen > 2) { split($0, cell, "|"); print "R\t" ticks(cell[2]) "\t" ticks(cell[4]) }; next }
    seen > 0 { exit }
  ' "$doc"
  cd "$root/src"
  find . -type f \( -name '*.h' -o -name '*.cc' -o -name '*.c' \) | sed 's#^\./##' | sort | sed 's/^/F\t/'
  grep -rnE --include='*.h' --include='*.cc' --include='*.c' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' . |
    sed -E 's#^\./##; s#^([^:]*):([0-9]+):[^"]*"([^"]*)".*#I\t\1\t\2\t\3#'
} | awk -F'\t' -v doc="docs/architecture.md" -v host_bad="$host_bad" '
  $1 == "R" {
    rows++
    n = split($2, ms, " ")
    for (k = 1; k <= n; k++) { members[++nm] = ms[k]; row_of[ms[k]] = rows }
    uses[rows] = $3
    next
  }
  $1 == "F" { is_file[$2] = 1; files[++nf] = $2; next }
  $1 == "I" { from[++ni] = $2; line[ni] = $3; to[ni] = $4; next }

  function holds(path, p) { return path ~ /\/$/ ? substr(p, 1, length(path)) == path : p == path }
  # The row of the layer that holds p most closely (0 for none); its path in `held_by`.
  function layer(p,   k, best) {
    best = 0; held_by = ""
    for (k = 1; k <= nm; k++)
      if (holds(members[k], p) && length(members[k]) > length(held_by)) {
        best = row_of[members[k]]; held_by = members[k]
      }
    return best
  }
  function exists(path,   k) {
    if (path !~ /\/$/) return path in is_file
    for (k = 1; k <= nf; k++) if (holds(path, files[k])) return 1
    return 0
  }
  function fail(msg) { print msg; bad++ }

  END {
    if (rows == 0) { print "check-layers: " doc " has no table of layers"; exit 2 }
    for (k = 1; k <= nm; k++)
      if (!exists(members[k])) fail(doc ": the table of layers names `" members[k] "`, which src/ does not hold")
    for (r = 1; r <= rows; r++) {
      n = split(uses[r], us, " ")
      for (k = 1; k <= n; k++)
        if (!exists(us[k])) fail(doc ": the table of layers names `" us[k] "`, which src/ does not hold")
    }
    for (k = 1; k <= nf; k++) {
      if (files[k] ~ /_test\.cc$/) continue
      if (layer(files[k]) == 0) fail("src/" files[k] ": no layer of " doc " holds it")
    }
    for (i = 1; i <= ni; i++) {
      f = from[i]; t = to[i]
      if (f ~ /_test\.cc$/) continue   # tests may use every layer
      lf = layer(f); fm = held_by
      if (lf == 0) continue            # told above
      where = "src/" f ":" line[i] ": #include \"" t "\""
      if (!(t in is_file)) { fail(where ": no such file under src/"); continue }
      lt = layer(t); tm = held_by
      ok = lt == lf || lt == 1
      n = split(uses[lf], us, " ")
      for (k = 1; k <= n && !ok; k++)
        if (holds(us[k], t) && length(us[k]) >= length(tm)) ok = 1
      if (!ok) fail(where ": " (lt == 0 ? "no layer holds it" : fm " may not use " tm) " (" doc ", Layers)")
    }
    if (bad + host_bad > 0) {
      print "check-layers: " bad + 0 " against the table of layers, " host_bad " host words outside platform/"
      exit 1
    }
    print "check-layers: " nf " files, " ni " includes, each as the table of layers allows"
  }
'
