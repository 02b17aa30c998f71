#!/usr/bin/env bash
# The administration natives against the same store calls from C++: describe
# of a 1,024-column table and a list of 1,000 containers, in processor time
# per call and the bridge's addition per column and per entry, in one JVM on
# one private store (see bench/jmr/AdminCost.java). The C++ side is a test
# native, so the run uses the test pair of a Release build with its tests.
# Usage: bench/jmr_admin_cost.sh [build dir, default build-release] [calls] [rounds]
# (cmake --build build-release --target kyo_bench_jmr_admin kyor0103_test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
calls=${2:-200}
rounds=${3:-5}
exec bench/jmr_bench_java.sh "$build" admin AdminCost "$calls" "$rounds"
