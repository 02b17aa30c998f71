#!/usr/bin/env bash
# The long fill crash loop: N kills (default 20) of each of four requests
# on a table of R rows (default 20,000) of a shared store (adding a unique
# index, dropping it, adding the primary key, dropping it), each followed
# by a reopen (recovery and the withdrawal of a key or index left being
# filled) and the store checker. Builds only the crash tests, in the
# AddressSanitizer tree that test.sh uses (build-asan), and prints the
# figures.
#
#   scripts/fill-crash-loop.sh [N] [R] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKYO_SANITIZE=ON >/dev/null
cmake --build "$build" -j2 --target mds_crash_tests >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export KYO_FILL_KILLS=${1:-20}
export KYO_FILL_ROWS=${2:-20000}
export KYO_CRASH_SEED=${3:-$RANDOM$RANDOM}
echo "fill crash loop: $KYO_FILL_KILLS kills, $KYO_FILL_ROWS rows, seed $KYO_CRASH_SEED, $build"
"$build/mds/mds_crash_tests" --gtest_filter='FillCrashLoop.*'
