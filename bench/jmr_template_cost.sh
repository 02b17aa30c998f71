#!/usr/bin/env bash
# The store bridge's native template on success against an empty native:
# 10^7 calls each in one JVM, median of 5 rounds after warm-up (see
# bench/jmr/TemplateCost.java). The natives are the test build's, so the
# run uses the test pair of a Release build with its tests.
# Usage: bench/jmr_template_cost.sh [build dir, default build-release] [calls] [rounds]
# (cmake --build build-release --target kyo_bench_jmr_template kyor0103_test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
calls=${2:-10000000}
rounds=${3:-5}
exec bench/jmr_bench_java.sh "$build" template TemplateCost "$calls" "$rounds"
