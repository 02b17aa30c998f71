#!/usr/bin/env bash
# The store bridge beside SQLite through JDBC on the same ten-column rows
# (bench/jmr/RowsBesideJdbc.java): 100,000 rows inserted in units of 1,000
# with commits that wait for the disk, then read back with every column
# converted to a Java value, the store's rows plain and deflated. Both
# sides get the same page cache: 60 MB (the store's own) or 4 MB (its
# small one, opt=dsk), SQLite's cache_size set to the same bytes. Each side
# runs in a JVM of its own, one after another, the order of the sides
# turning round by round; each round gives each store side's ratio to the
# JDBC side (rows per second over JDBC's: above 1 the store is faster), in
# thread processor time and on the wall clock. Prints every round, then the
# median of the rounds with the lowest and highest, and the load average
# before and after.
# Usage: bench/jmr_jdbc_rows.sh [build dir, default build-release] [rounds, default 10] [rows]
#        [cache MB, 60 or 4, default 60]
# (cmake --build build-release --target kyo_bench_jmr_jdbc kyor0103; the JDBC
# driver is Debian's libxerial-sqlite-jdbc-java)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
rounds=${2:-10}
rows=${3:-100000}
cache=${4:-60}
java=${JAVA:-java}
jdbc_jar=/usr/share/java/sqlite-jdbc.jar
jar="$build/bench/kyo_bench_jmr_jdbc.jar"
for f in "$build/java/kyoref_jmr.jar" "$jar" "$build/libkyor0103.so" "$jdbc_jar"; do
  [ -e "$f" ] || { echo "missing $f: build kyo_bench_jmr_jdbc and kyor0103 in $build" >&2; exit 1; }
done
out=$(mktemp)
trap 'rm -f "$out"' EXIT

sides=(store-plain store-deflated jdbc)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 0; r < rounds; r++)); do
  for ((k = 0; k < ${#sides[@]}; k++)); do
    side=${sides[$(((r + k) % ${#sides[@]}))]}
    printf '%d ' "$r" >> "$out"
    # The store side loads the bridge from the build; the JDBC side its
    # driver's library from the JVM's own path.
    libs=()
    [ "$side" = jdbc ] || libs=(-Djava.library.path="$build")
    "$java" -Dfile.encoding=UTF-8 "${libs[@]}" \
      -cp "$build/java/kyoref_jmr.jar:$jdbc_jar:$jar" RowsBesideJdbc "$side" "$rows" "$cache" >> "$out"
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

awk -v rows="$rows" -v cache="$cache" -v lb="$load_before" -v la="$load_after" -v cores="$(nproc)" '
  # Lines: round side rows insert_cpu insert_wall read_cpu read_wall checksum.
  { t[$1, $2, "ic"] = $4; t[$1, $2, "iw"] = $5; t[$1, $2, "rc"] = $6; t[$1, $2, "rw"] = $7
    sum[$2] = $8; if ($1 + 1 > n) n = $1 + 1 }
  function sort(a, k,   i, j, x) {
    for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
  }
  function spread(side, what,   r, a, k) {
    k = 0
    for (r = 0; r < n; r++) a[++k] = t[r, "jdbc", what] / t[r, side, what]
    sort(a, k)
    return sprintf("%.2f (%.2f-%.2f)", (k % 2) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2,
                   a[1], a[k])
  }
  function rate(side, what,   r, a, k) {
    k = 0
    for (r = 0; r < n; r++) a[++k] = rows * 1e9 / t[r, side, what]
    sort(a, k)
    return (k % 2) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  END {
    printf "rounds, store / JDBC (rows per second over JDBC'"'"'s):\n"
    for (r = 0; r < n; r++) {
      printf "  round %d:", r
      for (s = 1; s <= 2; s++) {
        side = s == 1 ? "store-plain" : "store-deflated"
        printf "  %s insert %.2f cpu %.2f wall, read %.2f cpu %.2f wall", side,
               t[r, "jdbc", "ic"] / t[r, side, "ic"], t[r, "jdbc", "iw"] / t[r, side, "iw"],
               t[r, "jdbc", "rc"] / t[r, side, "rc"], t[r, "jdbc", "rw"] / t[r, side, "rw"]
      }
      printf "\n"
    }
    if (sum["store-plain"] != sum["jdbc"] || sum["store-deflated"] != sum["jdbc"]) {
      print "the sides read different values" > "/dev/stderr"; exit 1
    }
    printf "\n%d rows, %d MB cache on both sides, %d rounds, each side in a JVM of its own, order turning; load %s before, %s after, %d cores\n",
           rows, cache, n, lb, la, cores
    printf "| work | rows | store rows/s, CPU | JDBC rows/s, CPU | store / JDBC, CPU | store / JDBC, wall |\n"
    printf "|---|---|---:|---:|---:|---:|\n"
    split("ic rc", kinds, " ")
    for (w = 1; w <= 2; w++) {
      c = kinds[w]; wall = c == "ic" ? "iw" : "rw"
      for (s = 1; s <= 2; s++) {
        side = s == 1 ? "store-plain" : "store-deflated"
        printf "| %s | %s | %.0f | %.0f | %s | %s |\n",
               c == "ic" ? "insert, units of 1,000" : "read, every column",
               s == 1 ? "plain" : "deflated", rate(side, c), rate("jdbc", c), spread(side, c),
               spread(side, wall)
      }
    }
    printf "ratios: medians of the rounds, lowest and highest in brackets\n"
  }' "$out"
