#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

# Only what a ctest case runs is built (no benchmarks), with GoogleTest's
# headers precompiled, so that a machine of two cores gets through it.
build=build-asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKYO_SANITIZE=ON -DKYO_TESTED_ONLY=ON \
  -DKYO_TEST_PCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
# Tests spend about a third of their time waiting on the disk and on one
# another, so half again as many run as there are cores.
cores=$(nproc)
ctest --output-on-failure -j"$((cores + (cores + 1) / 2))"
