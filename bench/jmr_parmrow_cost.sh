#!/usr/bin/env bash
# The parameter-row accessors against the row-table accessors on a row of 10
# mixed values, written and read back, in processor time per row, in one JVM
# on one private store (see bench/jmr/ParameterRowCost.java). The parameter
# definition is a test native's, so the run uses the test pair of a Release
# build with its tests.
# Usage: bench/jmr_parmrow_cost.sh [build dir, default build-release] [rows] [rounds]
# (cmake --build build-release --target kyo_bench_jmr_parmrow kyor0103_test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
rows=${2:-10000}
rounds=${3:-5}
exec bench/jmr_bench_java.sh "$build" parmrow ParameterRowCost "$rows" "$rounds"
