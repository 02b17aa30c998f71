#!/usr/bin/env bash
# The long runs of the store bridge's end-to-end JUnit classes, which ctest
# runs in short forms (label jmr_e2e): 100,000 calls of each kind of native,
# the eight session threads for a minute, the store fault loops from Java
# at every k, and eight threads opening and ending a thousand instances
# each. Each class runs in a JVM of its own, with the same
# command line, JNI checks and sanitizer environment as ctest gives it; a
# JNI checker warning fails the run as it fails ctest.
#
#   scripts/jmr-long-runs.sh [loops|threads|faults|ends]...   (default: all four)
# Environment: BUILD (default build-asan), CALLS (default 100000),
# ACQUIRES (query and statement acquires, default CALLS), SECONDS_RUN (default 60),
# KMAX (stop each fault loop at this k; the run then fails for a native
# still short of its last call), ROUNDS (instances each thread opens and
# ends, default 1000).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build-asan}
calls=${CALLS:-100000}
acquires=${ACQUIRES:-$calls}
seconds=${SECONDS_RUN:-60}
[[ $# -gt 0 ]] || set -- loops threads faults ends

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# ctest's own command line and environment for a JUnit class, with extra -D
# properties put before the class path.
run_class() {
  local class=$1; shift
  local test="junit_$class"
  local env
  env=$(ctest --test-dir "$build" -R "^${test}\$" --show-only=json-v1 |
    python3 -c 'import json,sys
t=json.load(sys.stdin)["tests"][0]
env=[p["value"] for p in t["properties"] if p["name"]=="ENVIRONMENT"]
print("\n".join(env[0] if env else []))')
  local cmd
  cmd=$(ctest --test-dir "$build" -R "^${test}\$" --show-only=json-v1 |
    python3 -c 'import json,sys; print("\0".join(json.load(sys.stdin)["tests"][0]["command"]), end="")' |
    tr '\0' '\n')
  mapfile -t argv <<<"$cmd"
  local log="$logs/$class.log"
  echo "== $class $*" >&2
  local status=0
  (while IFS= read -r kv; do [[ -n $kv ]] && export "$kv"; done <<<"$env"
   exec "${argv[0]}" "$@" "${argv[@]:1}") >"$log" 2>&1 || status=$?
  grep -E '^(threads:|JAVA-FAULT-LOOP|OK|Tests run|Time:)' "$log" || true
  if [[ $status -ne 0 ]] || grep -qE 'WARNING in native method|FATAL ERROR in native method|WARNING: JNI local refs' "$log"; then
    echo "FAILED: $class (log below)" >&2
    tail -60 "$log" >&2
    return 1
  fi
}

status=0
for what in "$@"; do
  case $what in
    loops) run_class NativeLoopTest "-Dkyo.loop.calls=$calls" "-Dkyo.loop.acquires=$acquires" || status=1 ;;
    threads) run_class ThreadedSessionsTest "-Dkyo.threads.seconds=$seconds" || status=1 ;;
    faults) run_class StoreFaultLoopTest "-Dkyo.fault.full=true" "-Dkyo.fault.kmax=${KMAX:-10000}" || status=1 ;;
    ends) run_class InstanceEndTest "-Dkyo.threads.rounds=${ROUNDS:-1000}" || status=1 ;;
    *) echo "unknown run: $what (loops, threads, faults or ends)" >&2; exit 2 ;;
  esac
done
exit $status
