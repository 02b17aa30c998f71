#!/usr/bin/env bash
# The query, statement and LOB channel natives against the same store calls
# from C++ on the same handles: 10-column rows inserted in units of work of
# 1,000 and scanned read-only and updatable, deflated and plain, and BLOBs
# of 32 KB, 1 MB and 64 MB written and read through the channels; rows per
# second, MB per second, the bridge's overhead per row and the ratios, in
# thread processor time, in one JVM on one private store (see
# bench/jmr/DataCost.java). The C++ side is a test native, so the run uses
# the test pair of a Release build with its tests.
# Usage: bench/jmr_data_cost.sh [build dir, default build-release] [rows a round] [rounds] [LOB rounds]
# (cmake --build build-release --target kyo_bench_jmr_data kyor0103_test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
rows=${2:-20000}
rounds=${3:-7}
lobRounds=${4:-5}
exec bench/jmr_bench_java.sh "$build" data DataCost "$rows" "$rounds" "$lobRounds"
