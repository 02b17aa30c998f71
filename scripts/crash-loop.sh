#!/usr/bin/env bash
# The long crash loop: N kills (default 100), half on a shared
# transactional instance and half on a private one, each followed by a
# reopen (recovery and the purge of LOB segments no row names), the store
# checker and a comparison of the rows with the writer's journal; a reopen
# that leaves an orphan segment fails the run. Builds only the crash test, in the AddressSanitizer
# tree that test.sh uses (build-asan), and prints the figures.
#
#   scripts/crash-loop.sh [N] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."

kills=${1:-100}
seed=${2:-$RANDOM$RANDOM}
source scripts/crash-tests-build.sh
export KYO_CRASH_KILLS=$(( (kills + 1) / 2 ))
export KYO_CRASH_SEED=$seed
echo "crash loop: $kills kills ($KYO_CRASH_KILLS per kind of instance), seed $seed, $build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$build/mds/mds_crash_tests" --gtest_filter='Kinds/CrashLoop.*' >"$log" 2>&1 || status=$?
grep -E '^crash loop |Failure|kill [0-9]+:' "$log" || true
awk '/^crash loop / {
       split($0, f, /[ ,\/]+/)
       for (i = 1; i <= length(f); ++i) {
         if (f[i] == "reopened") { r += f[i+1]; n += f[i+2] }
         if (f[i] == "hung") hung += f[i+1]
         if (f[i] == "committed") units += f[i+1]
         if (f[i] == "lost") lost += f[i+1]
         if (f[i] == "mismatches") mis += f[i+1]
         if (f[i] == "faults") faults += f[i+1]
         if (f[i] == "segments") orph += f[i+1]
       }
     }
     END { printf "total: reopened %d/%d, hung %d, units committed %d, rows lost %d, mismatches %d, checker faults %d, orphan segments %d\n",
                  r, n, hung, units, lost, mis, faults, orph }' "$log"
exit $status
