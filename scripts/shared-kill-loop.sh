#!/usr/bin/env bash
# The long shared-kill loop: eight processes on one shared store, one (or
# two) killed with SIGKILL in each round and started again at once, N
# rounds (default 50) of each kind of kill: busy, idle, opening, ending,
# recovering (the process that recovers the store after a kill), twice
# (two at once), big-lob (inside a 20 MB LOB write). Each kind runs on a
# store of its own, so that what a check finds afterwards belongs to that
# kind; --together runs every kind on one store instead (the survivor whose
# memory is watched then lives through every break). Builds only the crash
# tests, in the AddressSanitizer tree that test.sh uses (build-asan), and
# prints the figures of each kind.
#
#   scripts/shared-kill-loop.sh [--rounds N] [--seed S] [--kinds a,b,...] [--together]
#                               [--load suite|burn[:N]]
#   scripts/shared-kill-loop.sh [N] [seed]
#
# --load suite runs the build's test suite at full parallelism (ctest
# -j$(nproc), the crash and load tests left out) over and over beside the
# loop; --load burn:N runs N processes that keep a core and the disk busy
# (compressing and syncing a scratch file), 4 when N is not given.
# KYO_SHARED_KEEP=<folder> in the environment keeps the store and journals
# of each kind that fails in <folder>/<kind>.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=50
seed=$RANDOM$RANDOM
kinds=busy,idle,opening,ending,recovering,twice,big-lob
together=0
load=
positional=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --kinds) kinds=$2; shift 2 ;;
    --together) together=1; shift ;;
    --load) load=$2; shift 2 ;;
    --load=*) load=${1#--load=}; shift ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    *) positional+=("$1"); shift ;;
  esac
done
[[ ${#positional[@]} -ge 1 ]] && rounds=${positional[0]}
[[ ${#positional[@]} -ge 2 ]] && seed=${positional[1]}

# A smaller quarantine than AddressSanitizer's 256 MB, so that the freed
# blocks it holds back do not pass for memory the breaks keep.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:quarantine_size_mb=16}
source scripts/crash-tests-build.sh
scratch=$(mktemp -d)
loadGroup=
cleanup() {
  if [[ -n $loadGroup ]]; then
    if [[ $load == suite ]]; then
      # A test killed midway would leave its scratch store and its shared
      # memory behind: the suite stops after the slice it runs.
      touch "$scratch/stop-load"
    else
      kill -- -"$loadGroup" 2>/dev/null || true
    fi
    wait "$loadGroup" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

case $load in
  '') ;;
  suite)
    cmake --build "$build" -j"$(nproc)" >/dev/null
    # In slices of 200 tests, so that a stop waits for one slice only.
    tests=$(ctest --test-dir "$build" -N | awk '/^Total Tests:/ {print $3}')
    setsid bash -c "while [[ ! -e '$scratch/stop-load' ]]; do
        for ((first = 1; first <= $tests; first += 200)); do
          [[ -e '$scratch/stop-load' ]] && break
          ctest --test-dir '$build' -j$(nproc) -E 'SharedKill|crash|load' \
            -I \$first,\$((first + 199)) >/dev/null 2>&1
        done
      done" &
    loadGroup=$!
    ;;
  burn|burn:*)
    burners=${load#burn}; burners=${burners#:}; burners=${burners:-4}
    setsid bash -c "for i in \$(seq $burners); do
        (while :; do head -c 64M /dev/urandom | gzip -1 >'$scratch/burn.'\$i; sync '$scratch/burn.'\$i
         done) &
      done; wait" &
    loadGroup=$!
    ;;
  *) echo "unknown load '$load' (suite, burn or burn:N)" >&2; exit 2 ;;
esac

export KYO_SHARED_KILLS=$rounds
export KYO_CRASH_SEED=$seed
echo "shared kill loop: $rounds rounds of each kind ($kinds), seed $seed, $build," \
  "load ${load:-none}"

if [[ $together -eq 1 ]]; then runs=("$kinds"); else IFS=, read -ra runs <<<"$kinds"; fi
status=0
failed=()
for run in "${runs[@]}"; do
  log=$scratch/$run.log
  runStatus=0
  started=$SECONDS
  KYO_SHARED_KINDS=$run "$build/mds/mds_crash_tests" --gtest_filter='SharedKill.*' >"$log" 2>&1 ||
    runStatus=$?
  grep -E '^shared kill' "$log" || true
  if [[ $runStatus -ne 0 ]]; then
    status=1
    failed+=("$run")
    kept=$(mktemp "/tmp/shared-kill-$run.XXXXXX.log")
    cp "$log" "$kept"
    echo "  $run failed (status $runStatus, $((SECONDS - started)) s); first faults:"
    grep -E '^(row |writer |verify: |  DOCS |[0-9]+ more rows)|a survivor.s|committed again [0-9]+ ms after|died on its own|ended by itself|committed nothing|did not commit|hung|ERROR: AddressSanitizer' \
      "$log" | head -12 | sed 's/^/    /' || true
    echo "  the whole log is $kept"
  else
    echo "  $run passed ($((SECONDS - started)) s)"
  fi
done
if [[ $status -ne 0 ]]; then echo "failed: ${failed[*]}"; else echo "every kind passed"; fi
exit $status
