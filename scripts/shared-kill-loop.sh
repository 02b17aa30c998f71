#!/usr/bin/env bash
# The long shared-kill loop: eight processes on one shared store, one
# killed with SIGKILL in each round, N rounds (default 50) of each kind of
# kill (while it works, while it sits idle, while it opens the store,
# while it ends it). Builds only the crash tests, in the AddressSanitizer
# tree that test.sh uses (build-asan), and prints the figures: rounds, the
# longest wait of a survivor for one request, committed rows and rows
# checked.
#
#   scripts/shared-kill-loop.sh [N] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-50}
seed=${2:-$RANDOM$RANDOM}
source scripts/crash-tests-build.sh
export KYO_SHARED_KILLS=$rounds
export KYO_CRASH_SEED=$seed
echo "shared kill loop: $rounds rounds of each kind of kill, seed $seed, $build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$build/mds/mds_crash_tests" --gtest_filter='SharedKill.*' >"$log" 2>&1 || status=$?
grep -E '^shared kill:|Failure|round [0-9]+, victim' "$log" || true
if [[ $status -ne 0 ]]; then
  cp "$log" "$log.kept"
  echo "failed (status $status); the whole log is $log.kept"
fi
exit $status
