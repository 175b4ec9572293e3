#!/usr/bin/env bash
# Builds the door and its reliability loops and runs them:
#   - every file-system call of a clean run failing in turn, with each error
#     that fits the call; the disk filling up at every write;
#   - the door killed before and after every one of those calls;
#   - a really full disk: a tiny tmpfs filled to its last byte and inode
#     (needs root and mount rights; skipped with a message otherwise);
#   - 64 doors at once for 64 nodes sharing one configuration and one log,
#     over many rounds, some killed at random;
#   - four doors at once on one node (a double launch), over many rounds;
#   - the fault and kill loops again while adversaries work against the
#     door: DOORFILE.TMP removed, the node directory swapped for a link to
#     another node's by another account, a reader's flock on the node
#     directory and OFD read lock on the log (needs root);
#   - the node directory swapped in a tight loop over 1,000 runs, the door as
#     root and as another account (needs root);
#   - 32 doors released at once on one log reached by hard links, symbolic
#     links and bind mounts, by two accounts, past planted lock files and a
#     reader's lock, with the lock file removed in a loop; a killed door's
#     DOORFILE.TMP under a reader's lock (root for most);
#   - two bindfs mounts of one directory standing for two machines: 32
#     nodes on one log, four doors on one node (root, bindfs, /dev/fuse).
#   bash scripts/reliability.sh [BUILD_DIR]     (default build-reliability)
#   YEARGATE_STRESS_ROUNDS=N   rounds of 64 doors (default 20)
#   YEARGATE_STRESS_SEED=S     which doors are killed, and when
#   YEARGATE_DOUBLE_LAUNCH_ROUNDS=N   rounds of four doors on one node (default 300)
#   YEARGATE_SWAP_RUNS=N   runs under the node-directory swapper (default 1000)
#   YEARGATE_SHARED_LOG_ROUNDS=N   rounds of 32 doors on one shared log (default 10)
#   YEARGATE_TWO_MOUNT_ROUNDS=N   rounds of four doors through two mounts (default 100)
# A longer local run: YEARGATE_STRESS_ROUNDS=2000 bash scripts/reliability.sh
# The figures of the run are printed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-reliability}
jobs=${YEARGATE_JOBS:-$(nproc 2>/dev/null || echo 2)}

generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ]; then
  generator=(-G Ninja)
fi
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DYEARGATE_RELIABILITY=ON -DYEARGATE_WERROR="${YEARGATE_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs" --target yeargate yeargate-check yeargate_reliability yeargate_fault_shim

log="$build/reliability.log"
status=0
"$build/yeargate_reliability" 2>&1 | tee "$log" || status=$?
echo
echo "Figures:"
grep -h '^\[figures\]' "$log" | sed 's/^\[figures\] /  /' || true
grep -h -E '^\[  SKIPPED \]|Skipped' "$log" | sed 's/^/  /' || true
exit "$status"
