#!/usr/bin/env bash
# Load time of the driver bridge: 20 child JVMs that load the store bridge
# and the SQL Server build (libkyor1503.so), against 20 that load the store
# bridge only, runs interleaved. Prints the medians of wall time and of
# processor time (user + system of the JVM, all its threads) and what the
# driver bridge adds; on a shared machine the processor time is the figure
# to compare.
# Usage: bench/jnr_load_time.sh [build dir, default build-release] [runs]
# The build dir has the bench jar and the libraries built
# (cmake --build <dir> --target kyo_bench_jnr kyor0103 kyor1503).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
runs=${2:-20}
java=${JAVA:-java}
cp="$build/java/kyoref_jmr.jar:$build/java/kyoref_jnr.jar:$build/bench/kyo_bench_jnr.jar"
for f in "$build/java/kyoref_jmr.jar" "$build/java/kyoref_jnr.jar" \
         "$build/bench/kyo_bench_jnr.jar" "$build/libkyor0103.so" "$build/libkyor1503.so"; do
  [ -e "$f" ] || { echo "missing $f: build kyo_bench_jnr, kyor0103 and kyor1503 in $build" >&2; exit 1; }
done

# "<wall ms> <cpu ms>" of one JVM run.
run_ms() {
  local TIMEFORMAT='%R %U %S' t
  t=$( { time "$java" -Xshare:auto -Djava.library.path="$build" -cp "$cp" BridgeLoadTime "$1" \
           >/dev/null; } 2>&1 )
  awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$t"
}

median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.1f", m}'; }

run_ms both >/dev/null  # warm the file cache
store=(); both=()
for ((i = 0; i < runs; i++)); do
  store+=("$(run_ms store)")
  both+=("$(run_ms both)")
done
col() { printf '%s\n' "${@:2}" | awk -v c="$1" '{ print $c }' | median; }
sw=$(col 1 "${store[@]}"); sc=$(col 2 "${store[@]}")
bw=$(col 1 "${both[@]}"); bc=$(col 2 "${both[@]}")
echo "store bridge only:        median wall ${sw} ms, cpu ${sc} ms of ${runs}"
echo "store and driver bridge:  median wall ${bw} ms, cpu ${bc} ms of ${runs}"
awk -v bw="$bw" -v sw="$sw" -v bc="$bc" -v sc="$sc" 'BEGIN {
  printf "added by the driver bridge: wall %.1f ms, cpu %.1f ms (goal: under 30 ms)\n", bw - sw, bc - sc }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
