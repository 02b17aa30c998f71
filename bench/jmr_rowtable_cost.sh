#!/usr/bin/env bash
# The row-table natives against the same store calls from C++: generate plus
# remove of a 100-column table, and adapt of both sides, in processor time
# per call, in one JVM on one private store (see bench/jmr/RowTableCost.java).
# The C++ side is a test native, so the run uses the test pair of a Release
# build with its tests.
# Usage: bench/jmr_rowtable_cost.sh [build dir, default build-release] [calls] [rounds]
# (cmake --build build-release --target kyo_bench_jmr_rowtable kyor0103_test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
calls=${2:-100}
rounds=${3:-5}
exec bench/jmr_bench_java.sh "$build" rowtable RowTableCost "$calls" "$rounds"
