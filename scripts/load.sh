#!/usr/bin/env bash
# The long form of the load tests: eight threads with sessions of their own,
# then eight processes on one shared store, each inserting into one table
# set and querying it, and writing LOBs into a second one, for [seconds]
# (default 60). Prints per thread and per process the rows and LOB rows
# inserted, the scans and the rows they saw, the conflicts retried, the LOB
# writes and those that met a conflict, and whether every committed row was
# found once, and every committed LOB whole, afterwards.
#
#   scripts/load.sh [seconds]      BUILD=<dir> picks the build tree (build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${BUILD:-build-asan}
if [[ ! -d "$build" ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKYO_SANITIZE=ON >/dev/null
fi
cmake --build "$build" -j"${JOBS:-2}" --target mds_load_tests

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
KYO_LOAD_SECONDS="$seconds" "$build/mds/mds_load_tests" --gtest_color=no
