#!/usr/bin/env bash
# The session natives against the same store calls from C++: session open
# plus terminate, and begin plus commit of an empty unit of work, per second
# and the bridge's overhead per native call, in one JVM on one private store
# (see bench/jmr/SessionCost.java). The C++ side is a test native, so the
# run uses the test pair of a Release build with its tests.
# Usage: bench/jmr_session_cost.sh [build dir, default build-release] [calls] [rounds]
# (cmake --build build-release --target kyo_bench_jmr_session kyor0103_test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
calls=${2:-20000}
rounds=${3:-5}
exec bench/jmr_bench_java.sh "$build" session SessionCost "$calls" "$rounds"
