#!/usr/bin/env bash
# Load time of the store bridge with its type catalogue: the median wall
# time of 20 child JVMs that load libkyor0103.so, against the median of 20
# that load nothing, runs interleaved; prints both and what the load adds.
# Usage: bench/jmr_load_time.sh [build dir, default build-release] [runs]
# The build dir is a Release build with the bench jar built
# (cmake --build build-release --target kyo_bench_jmr kyor0103).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
runs=${2:-20}
java=${JAVA:-java}
cp="$build/java/kyoref_jmr.jar:$build/bench/kyo_bench_jmr.jar"
for f in "$build/java/kyoref_jmr.jar" "$build/bench/kyo_bench_jmr.jar" "$build/libkyor0103.so"; do
  [ -e "$f" ] || { echo "missing $f: build kyo_bench_jmr and kyor0103 in $build" >&2; exit 1; }
done

# Milliseconds of one JVM run, to the microsecond.
run_ms() {
  local start end
  start=$(date +%s%N)
  "$java" -Xshare:auto -Djava.library.path="$build" -cp "$cp" LoadTime "$1" >/dev/null
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1000000 }'
}

median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.1f", m}'; }

run_ms load >/dev/null  # warm the file cache
none=(); load=()
for ((i = 0; i < runs; i++)); do
  none+=("$(run_ms none)")
  load+=("$(run_ms load)")
done
m_none=$(printf '%s\n' "${none[@]}" | median)
m_load=$(printf '%s\n' "${load[@]}" | median)
echo "JVM without the bridge: median ${m_none} ms of ${runs}"
echo "JVM loading the bridge: median ${m_load} ms of ${runs}"
awk -v l="$m_load" -v n="$m_none" \
  'BEGIN { printf "added by the load and the catalogue: %.1f ms (goal: under 50 ms)\n", l - n }'
