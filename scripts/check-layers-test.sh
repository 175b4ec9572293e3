#!/usr/bin/env bash
# The layering check (check-layers.sh): it passes on this tree, and on a copy
# of the tree with one change against the table of layers it fails, naming
# the file and the include. Run by ctest.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
check=$here/scripts/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
if ! out=$(bash "$check" "$here" 2>&1); then
  echo "FAIL: the tree itself: $out"
  failed=1
fi

# Each case: the file of src/ a line is added to, the line, and what the
# report must hold ("" when the check must pass). LINE stands for the number
# of the added line.
cases=(
  'files/file_name.cc|#include "door/config.h"|src/files/file_name.cc:LINE: #include "door/config.h": files/ may not use door/'
  'check/check_report.h|#include "testing/fake/fake_disk.h"|src/check/check_report.h:LINE: #include "testing/fake/fake_disk.h": check/ may not use testing/'
  'door/config.cc|#include "testing/expect_raises.h"|door/ may not use testing/'
  'platform/dos_names.cc|#include "platform/posix/posix_host.h"|platform/ may not use platform/posix/'
  'platform/posix/posix_host.cc|#include "platform/win32/win32_host.h"|platform/posix/ may not use platform/win32/'
  'errors/error_text.cc|#include "runtime/program.h"|errors/ may not use runtime/program.h'
  'text/number.cc|#include "console/console.h"|text/ may not use console/'
  'runtime/program.h|#include "files/delete_rename.h"|runtime/program.h may not use files/'
  'door/config.cc|#include "nowhere.h"|src/door/config.cc:LINE: #include "nowhere.h": no such file under src/'
  'newlayer/thing.cc|#include "text/text.h"|src/newlayer/thing.cc: no layer of docs/architecture.md holds it'
  'door/config_test.cc|#include "testing/fake/fake_platform.h"|'
  'files/channel.h|#include "errors/error_numbers.h"|'
  'fuzz/fuzz_door.cc|#include "platform/posix/posix_host.h"|'
  'door/config.cc|#ifdef _WIN32|src/door/config.cc:LINE: `_WIN32`: the host is told apart outside platform/'
  'check/main.cc|#if defined(__APPLE__)|src/check/main.cc:LINE: `__APPLE__`'
  'runtime/program.cc|  std::signal(SIGPIPE, SIG_IGN);|src/runtime/program.cc:LINE: `SIGPIPE`'
  'platform/dos_names.cc|#ifdef _WIN32|'
  'testing/fault_files.cc|#ifndef __linux__|'
)
for row in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$row"
  tree=$work/tree
  rm -rf "$tree"
  mkdir -p "$tree/docs"
  cp -R "$here/src" "$tree/src"
  cp "$here/docs/architecture.md" "$tree/docs/"
  mkdir -p "$(dirname "$tree/src/$file")"
  echo "$line" >>"$tree/src/$file"
  want=${want//LINE/$(wc -l <"$tree/src/$file" | tr -d ' ')}
  status=0
  out=$(bash "$check" "$tree" 2>&1) || status=$?
  if [ -z "$want" ]; then
    [ "$status" -eq 0 ] || { echo "FAIL: $file + $line: refused: $out"; failed=1; }
  elif [ "$status" -ne 1 ] || [[ $out != *"$want"* ]]; then
    echo "FAIL: $file + $line: exit $status, expected 1 and \"$want\" in: $out"
    failed=1
  fi
done

# The table naming a path that is not there is itself an error.
rm -rf "$tree" && mkdir -p "$tree/docs" && cp -R "$here/src" "$tree/src"
sed 's#^| `main.cc` |#| `main.cc`, `gone/` |#' "$here/docs/architecture.md" >"$tree/docs/architecture.md"
status=0
out=$(bash "$check" "$tree" 2>&1) || status=$?
if [ "$status" -ne 1 ] || [[ $out != *'names `gone/`, which src/ does not hold'* ]]; then
  echo "FAIL: a table naming gone/: exit $status: $out"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "check-layers-test: every case as expected"
exit "$failed"
