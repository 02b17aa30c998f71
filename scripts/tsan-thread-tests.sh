#!/usr/bin/env bash
# The store bridge's thread tests under ThreadSanitizer, in a build tree of
# their own: build-tsan, configured with KYO_TSAN (-fsanitize=thread in
# place of AddressSanitizer and UndefinedBehaviorSanitizer; the test JVMs
# preload the sanitizer's runtime). Runs the JUnit classes that drive the
# bridge from several threads at once and the bridge's own unit tests (the
# block gate's), and fails on any report (exit code 66) or test failure.
# The suppressions for what the sanitizer cannot see synchronize (the JVM
# itself, Berkeley DB's own mutexes) are in scripts/tsan-jvm.supp.
#
# Not part of ./test.sh: the tree is a second full build of the bridge and
# the store (about 4 minutes at -j4 with a warm ccache), and the classes run
# several times slower than under AddressSanitizer.
#
#   scripts/tsan-thread-tests.sh [ctest regex]
# Environment: BUILD (default build-tsan), JOBS (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build-tsan}
jobs=${JOBS:-4}
classes='EndsBesideNativesTest|InstanceEndTest|ThreadedSessionsTest|MisuseAcrossThreadsTest|TokenLimitsTest'
tests=${1:-"^(jmr_tests|junit_($classes))\$"}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache
                                          -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKYO_TSAN=ON -DKYO_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target kyo_junit_deps jmr_tests

export TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-jvm.supp ${TSAN_OPTIONS:-}"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 1800 -R "$tests"
