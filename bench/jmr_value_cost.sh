#!/usr/bin/env bash
# The row table's column accessors against the same conversions from C++:
# rows of 10 mixed columns, every value written and read back, in processor
# time per row, in one JVM on one private store (see
# bench/jmr/ValueAccessCost.java). The C++ side is a test native, so the run
# uses the test pair of a Release build with its tests.
# Usage: bench/jmr_value_cost.sh [build dir, default build-release] [rows] [rounds]
# (cmake --build build-release --target kyo_bench_jmr_value kyor0103_test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
rows=${2:-20000}
rounds=${3:-5}
exec bench/jmr_bench_java.sh "$build" value ValueAccessCost "$rows" "$rounds"
