#!/usr/bin/env bash
# The store bridge's headline table: runs the bridge benchmarks (row table,
# data, value accessors, parameter rows) on the test pair of a Release build
# and prints Java against C++ for insert, scan, mixed-value rows, parameter
# rows and LOBs: rows per second on both sides, their ratio and the
# bridge's overhead per row, in processor time, with the machine's load.
# Each benchmark's own full output is printed first.
# Usage: bench/jmr_headline.sh [build dir, default build-release]
# (cmake --build build-release --target kyo_bench_jmr_rowtable kyo_bench_jmr_data
#  kyo_bench_jmr_value kyo_bench_jmr_parmrow kyor0103_test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for b in rowtable data value parmrow; do
  echo "=== bench/jmr_${b}_cost.sh"
  "bench/jmr_${b}_cost.sh" "$build" | tee "$out/$b.txt"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "Store bridge, Java against C++ (processor time; load $load_before before," \
     "$load_after after, $(nproc) cores)"
awk -v dataf="$out/data.txt" -v valuef="$out/value.txt" -v parmf="$out/parmrow.txt" '
  function row(what, java, cpp, over, peer) {
    printf "| %-34s | %12.1f | %12.1f | %6.2f | %10.0f | %s |\n", what, java, cpp,
           cpp / java, over, peer
  }
  BEGIN {
    printf "| %-34s | %12s | %12s | %6s | %10s | %s |\n", "rows", "Java rows/s", "C++ rows/s",
           "ratio", "over ns", "peer"
    printf "|---|---:|---:|---:|---:|---|\n"
    while ((getline line < dataf) > 0) {
      n = split(line, f, /  +/)
      # Row lines: name, bridge/s, C++/s, bridge ns, C++ ns, over ns, ratio, goal.
      if (f[1] ~ /^(insert|scan),/ && n >= 7) {
        row(f[1], f[2], f[3], f[6], "C++")
      }
      # LOB lines: name, bridge MB/s, C++ MB/s, bridge us, C++ us, ratio, goal.
      if (f[1] ~ /^(write|fetch) / && n >= 6) {
        row("BLOB " f[1], 1e6 / f[4], 1e6 / f[5], (f[4] - f[5]) * 1000, "C++")
      }
    }
    while ((getline line < valuef) > 0) {
      n = split(line, f, / +/)
      if (f[1] == "bridge") { vj = f[3]; vjn = f[2] }
      if (f[1] == "C++") { vc = f[3]; vcn = f[2] }
    }
    if (vj != "") row("mixed values, 16 accessor calls", vj, vc, vjn - vcn, "C++")
    while ((getline line < parmf) > 0) {
      n = split(line, f, /  +/)
      if (f[1] ~ /^parameter row/) { pj = f[3]; pju = f[2] }
      if (f[1] ~ /^row table/) { pr = f[3]; pru = f[2] }
    }
    if (pj != "") row("parameter row, 10 values", pj, pr, (pju - pru) * 1000,
                      "row table from Java")
  }'
