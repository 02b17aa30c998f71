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

source scripts/crash-tests-build.sh
export KYO_FILL_KILLS=${1:-20}
export KYO_FILL_ROWS=${2:-20000}
export KYO_CRASH_SEED=${3:-$RANDOM$RANDOM}
echo "fill crash loop: $KYO_FILL_KILLS kills, $KYO_FILL_ROWS rows, seed $KYO_CRASH_SEED, $build"
"$build/mds/mds_crash_tests" --gtest_filter='FillCrashLoop.*'
