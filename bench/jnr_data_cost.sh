#!/usr/bin/env bash
# The driver bridge's qrfetch, stexecute and ctxncommit against the same
# driver calls (Nds_QryFetch, Nds_StmExecute, Nds_TxnCommit) from C++ on
# the same handles, in one JVM over the SQL Server build and SQLite's ODBC
# driver: a query over ten-column rows, rows inserted by a statement, and
# commits with nothing pending; then, in a second JVM over the scripted test
# driver and test store (build/jvmtest), the commits alone; rows or calls per second, the ratio and the
# nanoseconds the bridge adds per call, in thread processor time (see
# bench/jnr/DriverDataCost.java). The C++ side is linked into the
# benchmark's own builds of the bridge (bench/jnrlib, bench/jnrlib_scripted),
# which the runs load in place of the shipped one.
# Usage: bench/jnr_data_cost.sh [build dir, default build-release] [rows] [rounds]
#        [statement rows] [commits]
# (cmake --build build-release --target kyo_bench_jnr_data kyor1503_bench kyor0103
#  kyor1503_bench_scripted kyot1503_jvm kyoc0103_test kyor0103_test)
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
         "$build/bench/jnrlib_scripted/libkyor1503.so" "$build/jvmtest/libkyoc1503.so" \
         "$build/jvmtest/libkyoc0103.so" "$build/jvmtest/libkyor0103.so" \
         "$odbc_driver" /usr/share/java/junit4.jar; do
  [ -e "$f" ] || { echo "missing $f: build the targets above in $build" >&2; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '[KyoSQLite3]\nDriver=%s\n' "$odbc_driver" >"$dir/odbcinst.ini"
printf '[lite]\nDriver=KyoSQLite3\nDatabase=%s\nTimeout=10000\n' "$dir/lite.db" >"$dir/odbc.ini"
mkdir "$dir/store" "$dir/scripted"
cp="$build/java/kyoref_jmr.jar:$build/java/kyoref_jnr.jar:$build/java/kyoref_jmr_tests.jar:$jar:$junit"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
ODBCSYSINI="$dir" ODBCINI="$dir/odbc.ini" KYO_ODBC_PROFILE=generic \
LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  "$java" -Djava.library.path="$build/bench/jnrlib:$build" \
  -cp "$cp" DriverDataCost "$dir/store" "$rows" "$rounds" "$stmRows" "$commits"
LD_LIBRARY_PATH="$build/jvmtest${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  "$java" -Djava.library.path="$build/bench/jnrlib_scripted:$build/jvmtest" \
  -cp "$cp" DriverDataCost scripted "$dir/scripted" 0 "$rounds" 0 "$commits"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
