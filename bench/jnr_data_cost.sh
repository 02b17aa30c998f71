#!/usr/bin/env bash
# The driver bridge's qrfetch, stexecute and ctxncommit against the same
# driver calls (Nds_QryFetch, Nds_StmExecute, Nds_TxnCommit) from C++ on
# the same handles, in one JVM over the SQL Server build and SQLite's ODBC
# driver: a query over ten-column rows, rows inserted by a statement, and
# commits with nothing pending; rows or calls per second, the ratio and the
# nanoseconds the bridge adds per call, in thread processor time (see
# bench/jnr/DriverDataCost.java). The C++ side is linked into the
# benchmark's own build of the bridge (bench/jnrlib), which the run loads in
# place of the shipped one; everything else is the Release build's.
# Usage: bench/jnr_data_cost.sh [build dir, default build-release] [rows] [rounds]
#        [statement rows] [commits]
# (cmake --build build-release --target kyo_bench_jnr_data kyor1503_bench kyor0103)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
rows=${2:-100000}
rounds=${3:-7}
stmRows=${4:-20000}
commits=${5:-200000}
java=${JAVA:-java}
odbc_driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
# The store test helpers check their answers with JUnit's asserts.
junit=/usr/share/java/junit4.jar:/usr/share/java/hamcrest-core.jar
jar="$build/bench/kyo_bench_jnr_data.jar"
for f in "$build/java/kyoref_jmr.jar" "$build/java/kyoref_jnr.jar" \
         "$build/java/kyoref_jmr_tests.jar" "$jar" "$build/libkyor0103.so" \
         "$build/libkyoc0103.so" "$build/libkyoc1503.so" "$build/bench/jnrlib/libkyor1503.so" \
         "$odbc_driver" /usr/share/java/junit4.jar; do
  [ -e "$f" ] || { echo "missing $f: build kyo_bench_jnr_data, kyor1503_bench and kyor0103 in $build" >&2; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '[KyoSQLite3]\nDriver=%s\n' "$odbc_driver" >"$dir/odbcinst.ini"
printf '[lite]\nDriver=KyoSQLite3\nDatabase=%s\nTimeout=10000\n' "$dir/lite.db" >"$dir/odbc.ini"
mkdir "$dir/store"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
ODBCSYSINI="$dir" ODBCINI="$dir/odbc.ini" KYO_ODBC_PROFILE=generic \
LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  "$java" -Djava.library.path="$build/bench/jnrlib:$build" \
  -cp "$build/java/kyoref_jmr.jar:$build/java/kyoref_jnr.jar:$build/java/kyoref_jmr_tests.jar:$jar:$junit" \
  DriverDataCost "$dir/store" "$rows" "$rounds" "$stmRows" "$commits"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
