#!/usr/bin/env bash
# The store bridge's thread tests under ThreadSanitizer, in a build tree of
# their own: build-tsan, configured with KYO_TSAN (-fsanitize=thread in
# place of AddressSanitizer and UndefinedBehaviorSanitizer; the test JVMs
# preload the sanitizer's runtime). Runs the JUnit classes that drive the
# bridge from several threads at once, the bridge's own unit tests (the
# block gate's) and the service layer's diagnostics switches (set up by
# every instance's open), and fails on a report, on a test failure, and
# on a test below that no longer exists. The reports are printed at the
# end, every frame the sanitizer left unnamed named with addr2line. What
# the sanitizer cannot see synchronize is left out: Berkeley DB's own
# mutexes by scripts/tsan-jvm.supp, the JVM's own work, report by report,
# by scripts/tsan_reports.py.
#
# Not part of ./test.sh: the tree is a second full build of the bridge and
# the store (about 4 minutes at -j4 with a warm ccache, 0.5 GB); the run
# takes about a minute and a half at -j4.
#
#   scripts/tsan-thread-tests.sh
# Environment: BUILD (default build-tsan), JOBS (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build-tsan}
jobs=${JOBS:-4}
# The JVM's death event runs the bridge's end of every open instance on a
# thread of its own, here while other threads still call natives
# (ExitHookTest). The unload's tests are left out: they load the bridge
# again where the unloaded one was, and the sanitizer, which sees neither
# the dynamic loader's unmapping nor its lock, takes the new library's
# first writes for races with the old one's last reads.
classes=(EndsBesideNativesTest InstanceEndTest ThreadedSessionsTest MisuseAcrossThreadsTest
         TokenLimitsTest ExitHookTest)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKYO_TSAN=ON -DKYO_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target kyo_junit_deps jmr_tests spi_tests

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# A process with reports ends as it would without them: which of them
# fail the run is the sorting's below.
export TSAN_OPTIONS="halt_on_error=0 exitcode=0 log_path=$logs/tsan suppressions=$PWD/scripts/tsan-jvm.supp ${TSAN_OPTIONS:-}"

status=0
# A class renamed or gone fails the run instead of leaving it unchecked.
for class in "${classes[@]}"; do
  if ! ctest --test-dir "$build" -N -R "^junit_$class\$" | grep -q '^Total Tests: 1$'; then
    echo "no JUnit test junit_$class in $build" >&2
    status=1
  fi
done
regex=$(IFS='|'; echo "${classes[*]}")
ctest --test-dir "$build" --output-on-failure -j"$jobs" -R "^junit_($regex)\$" || status=1
for run in "jmr/jmr_tests" "spi/spi_tests --gtest_filter=DiagSetupTest.*"; do
  read -r -a argv <<<"$run"
  "$build/${argv[0]}" "${argv[@]:1}" >"$logs/gtest.out" 2>&1 || { cat "$logs/gtest.out"; status=1; }
  tail -1 "$logs/gtest.out"
  # So does a filter that no longer selects a test.
  if ! grep -Eq '^\[==========\] [1-9][0-9]* tests? from' "$logs/gtest.out"; then
    echo "$run ran no test" >&2
    status=1
  fi
done

# The reports, but the JVM's own (scripts/tsan_reports.py).
reports=("$logs"/tsan.*)
if [[ -e ${reports[0]} ]]; then
  java=$(sed -n 's/^Java_JAVA_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
  jdk=$(dirname "$(dirname "$(readlink -f "$java")")")
  python3 scripts/tsan_reports.py "$jdk" "$build/jvmtest" "${reports[@]}" || status=1
fi
exit $status
