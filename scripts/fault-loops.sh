#!/usr/bin/env bash
# The store's fault loops in full: for every kind of store (Store: a
# private instance; Shared: a shared one; NoTxn: a table set without
# transactions), operation and fault kind (a write, an fsync, an allocation
# of the store's own, an allocation of Berkeley DB's, a record operation
# refused once), the k-th call fails for k = 1, 2, ... until the operation
# runs past its last call. Prints one table: runs, the codes answered, and
# the runs that failed the consistency check, left an effect half done,
# leaked, crashed or hung (each goal 0), and the crashes inside Berkeley DB
# itself that the test lists (library).
#
#   scripts/fault-loops.sh [pattern]   e.g. 'Insert*', '*Fsync', 'Shared/*', 'NoTxn/Cursor*'
# A pattern without a '/' matches the cases of every kind of store.
# Environment: BUILD (default build-asan), BIN (the test binary, default
# $BUILD/mds/mds_testing_tests), JOBS (cases at once, default 2),
# KYO_FAULT_LOOPS_MAX (stop a case at this k).
# A case whose binary ends with a status other than 0 (a failed set-up, a
# crash, a failed expectation) fails the script, figures or not.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build-asan}
bin=${BIN:-$build/mds/mds_testing_tests}
jobs=${JOBS:-2}
pattern=${1:-*}
[[ $pattern == */* ]] || pattern="*/$pattern"
if [[ ! -x $bin ]]; then
  echo "no $bin: build the tests first (cmake --build $build)" >&2
  exit 2
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export KYO_FAULT_LOOPS=full

logs=$(mktemp -d /tmp/fault-loops-XXXXXX)
trap 'rm -rf "$logs"' EXIT

# "<store>/<case>" for every case the pattern takes.
"$bin" --gtest_list_tests --gtest_filter='*/FaultLoop.EveryCallFailsCleanly/*' |
  awk '/^[^ ]/{split($1, s, "/")} /^  /{c = $1; sub(/^.*\//, "", c); print s[1] "/" c}' |
  while read -r name; do
    # shellcheck disable=SC2053
    [[ $name == $pattern ]] && echo "$name"
  done >"$logs/cases" || true
echo "$(wc -l <"$logs/cases") cases, $jobs at once; logs in $logs while running" >&2

# Each case's exit status is kept beside its log: the figures alone do not
# tell a binary that failed before it printed them.
xargs -P "$jobs" -I{} sh -c \
  'log="$1/$(echo {} | tr / _).log"; "$0" --gtest_filter="$(dirname {})/FaultLoop.EveryCallFailsCleanly/$(basename {})" >"$log" 2>&1; echo $? >"$log.status"; grep -h "^FAULT-LOOP" "$log" >&2 || echo "FAULT-LOOP {} no figures (see the log)" >&2' \
  "$bin" "$logs" <"$logs/cases"

status=0
printf '%-7s %-16s %-8s %6s %6s %-28s %6s %5s %6s %8s %6s %7s\n' store operation kind runs calls codes check half leaks crashes other library
for log in "$logs"/*.log; do
  grep -h '^FAULT-LOOP .* runs=' "$log" || true
done | sort | awk -v fmt='%-7s %-16s %-8s %6s %6s %-28s %6s %5s %6s %8s %6s %7s\n' '
  {
    delete v
    for (i = 5; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
    printf fmt, $2, $3, $4, v["runs"], v["calls"], v["codes"], v["check"], v["half"], v["leaks"], v["crashes"], v["other"], v["library"]
    bad += v["check"] + v["half"] + v["leaks"] + v["crashes"] + v["other"]
  }
  END { exit bad > 0 }' || status=1
grep -h "stopped at" "$logs"/*.log || true
failed=0
for code in "$logs"/*.log.status; do
  [[ -e $code ]] || continue
  if [[ $(cat "$code") != 0 ]]; then
    echo "$(basename "$code" .log.status): the test binary ended with status $(cat "$code")" >&2
    failed=$((failed + 1))
  fi
done
cases=$(wc -l <"$logs/cases")
statuses=$(find "$logs" -name '*.log.status' | wc -l)
if [[ $statuses -ne $cases ]]; then
  echo "$((cases - statuses)) of $cases cases never ran to an end" >&2
  failed=$((failed + 1))
fi
[[ $failed -eq 0 ]] || status=1
if [[ $status -ne 0 ]]; then
  echo "faults found: see the failures in the logs" >&2
  grep -h "Failure\|k=[0-9]* answer" "$logs"/*.log | head -50 >&2 || true
fi
exit $status
