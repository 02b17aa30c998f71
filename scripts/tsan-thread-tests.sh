#!/usr/bin/env bash
# The store bridge's thread tests under ThreadSanitizer, in a build tree of
# their own: build-tsan, configured with KYO_TSAN (-fsanitize=thread in
# place of AddressSanitizer and UndefinedBehaviorSanitizer; the test JVMs
# preload the sanitizer's runtime). Runs the JUnit classes that drive the
# bridge from several threads at once, the bridge's own unit tests (the
# block gate's) and the service layer's diagnostics switches (set up by
# every instance's open), and fails on any report or test failure. The
# reports are printed at the end, every frame the sanitizer left unnamed
# named with addr2line. What the sanitizer cannot see synchronize (the JVM,
# Berkeley DB's own mutexes) is suppressed in scripts/tsan-jvm.supp.
#
# Not part of ./test.sh: the tree is a second full build of the bridge and
# the store (about 4 minutes at -j4 with a warm ccache, 0.5 GB); the run
# takes about half a minute.
#
#   scripts/tsan-thread-tests.sh
# Environment: BUILD (default build-tsan), JOBS (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build-tsan}
jobs=${JOBS:-4}
classes='EndsBesideNativesTest|InstanceEndTest|ThreadedSessionsTest|MisuseAcrossThreadsTest|TokenLimitsTest'

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKYO_TSAN=ON -DKYO_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target kyo_junit_deps jmr_tests spi_tests

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 log_path=$logs/tsan suppressions=$PWD/scripts/tsan-jvm.supp ${TSAN_OPTIONS:-}"

status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" -R "^junit_($classes)\$" || status=1
for run in "jmr/jmr_tests" "spi/spi_tests --gtest_filter=DiagSetupTest.*"; do
  read -r -a argv <<<"$run"
  "$build/${argv[0]}" "${argv[@]:1}" >"$logs/gtest.out" 2>&1 || { cat "$logs/gtest.out"; status=1; }
  tail -1 "$logs/gtest.out"
done

# Each report file, with the frames the sanitizer left unnamed named.
reports=("$logs"/tsan.*)
if [[ -e ${reports[0]} ]]; then
  status=1
  for report in "${reports[@]}"; do
    python3 - "$build/jvmtest" "$report" <<'PY'
import os, re, subprocess, sys
libdir, report = sys.argv[1], sys.argv[2]
frame = re.compile(r'<null> <null> \((lib[\w.+-]+\.so)\+(0x[0-9a-f]+)\)')
named = {}
def name(lib, offset):
    path = os.path.join(libdir, lib)
    if (lib, offset) not in named and os.path.exists(path):
        out = subprocess.run(['addr2line', '-f', '-C', '-e', path, hex(int(offset, 16) - 1)],
                             capture_output=True, text=True).stdout.split('\n')
        named[(lib, offset)] = f'{out[0]} {out[1]} ({lib})' if len(out) > 1 else None
    return named.get((lib, offset))
with open(report) as f:
    for line in f:
        m = frame.search(line)
        found = name(m.group(1), m.group(2)) if m else None
        sys.stdout.write(line[:m.start()] + found + line[m.end():] if found else line)
PY
  done
  echo "ThreadSanitizer: ${#reports[@]} process(es) reported" >&2
fi
exit $status
