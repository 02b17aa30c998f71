#!/usr/bin/env bash
# The driver bridge's ancopy, anreturn and antransfer against NDS_COPY,
# NDS_RETURN and NDS_TRANSFER called from C++ on the same tokens, in one JVM
# over the SQL Server build: first over SQLite's ODBC driver (two database
# files), then over PostgreSQL's Unicode ODBC driver (two databases of a
# server started as the SQL Server back end's tests start it, stopped on
# every exit). Rows of ten integer columns, then rows with a BLOB of 0,
# 32,704, 32,705 or 1 MiB bytes: rows/s, MB/s, the ratio of the times and
# the framework's allocations per row; then tables without rows, moved
# many times: the nanoseconds the bridge adds to a move; in thread processor time (see
# bench/jnr/DriverMoveCost.java). The C++ side and the allocation count
# live in the benchmark's own builds of the bridge and the driver
# (bench/jnrlib_moves), which the runs load in place of the shipped ones.
# Usage: bench/jnr_move_cost.sh [build dir, default build-release] [rows] [LOB rows]
#        [rounds] [sources, default "lite pg"] [moves of no rows a round]
# (cmake --build build-release --target kyo_bench_jnr_move kyor1503_move_bench
#  kyoc1503_move_bench kyor0103 kyo_free_port)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
[ -d "$build" ] && build=$(cd "$build" && pwd)
rows=${2:-100000}
lobRows=${3:-64}
rounds=${4:-7}
sources=${5:-lite pg}
emptyMoves=${6:-2000}
java=${JAVA:-java}
odbc_dir=/usr/lib/x86_64-linux-gnu/odbc
junit=/usr/share/java/junit4.jar:/usr/share/java/hamcrest-core.jar
jar="$build/bench/kyo_bench_jnr_move.jar"
libs="$build/bench/jnrlib_moves"
for f in "$build/java/kyoref_jmr.jar" "$build/java/kyoref_jnr.jar" \
         "$build/java/kyoref_jmr_tests.jar" "$jar" "$build/libkyor0103.so" \
         "$build/libkyoc0103.so" "$libs/libkyor1503.so" "$libs/libkyoc1503.so" \
         "$odbc_dir/libsqlite3odbc.so" "$odbc_dir/psqlodbcw.so" /usr/share/java/junit4.jar; do
  [ -e "$f" ] || { echo "missing $f: build the targets above in $build" >&2; exit 1; }
done
dir=$(mktemp -d)
pg_state="$dir/pg"
cleanup() {
  if [ -f "$pg_state/pg_dir" ]; then nds/testing/pg_server.sh stop "$pg_state" || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
printf '[%s]\nDriver=%s\n\n' KyoSQLite3 "$odbc_dir/libsqlite3odbc.so" \
  KyoPostgreSQLUnicode "$odbc_dir/psqlodbcw.so" >"$dir/odbcinst.ini"
cp="$build/java/kyoref_jmr.jar:$build/java/kyoref_jnr.jar:$build/java/kyoref_jmr_tests.jar:$jar:$junit"

run() {  # <source kind>
  rm -rf "$dir/store"
  mkdir "$dir/store"
  ODBCSYSINI="$dir" ODBCINI="$dir/odbc.ini" KYO_ODBC_PROFILE=generic \
  LD_LIBRARY_PATH="$libs:$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    "$java" -Djava.library.path="$libs:$build" \
    -cp "$cp" DriverMoveCost "$dir/store" "$1" "$rows" "$lobRows" "$rounds" \
    "$emptyMoves"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for source in $sources; do
  case "$source" in
    lite)
      printf '[%s]\nDriver=KyoSQLite3\nDatabase=%s\nTimeout=10000\n\n' \
        src "$dir/src.db" tar "$dir/tar.db" >"$dir/odbc.ini"
      run lite
      ;;
    pg)
      nds/testing/pg_server.sh start "$pg_state" "$build/nds/sqlserver/kyo_free_port" >/dev/null
      port=$(cat "$pg_state/pg_port")
      psql -X -q -v ON_ERROR_STOP=1 -h "$(cat "$pg_state/pg_dir")" -p "$port" -U kyo_test \
        -d postgres -c "CREATE DATABASE kyo_tar"
      # The whole result set is read at once (psqlODBC's default), on both
      # sides alike.
      printf '[%s]\nDriver=KyoPostgreSQLUnicode\nServername=127.0.0.1\nPort=%s\nDatabase=%s\n\n' \
        src "$port" postgres tar "$port" kyo_tar >"$dir/odbc.ini"
      run pg
      nds/testing/pg_server.sh stop "$pg_state"
      ;;
    *) echo "unknown source $source (lite or pg)" >&2; exit 2 ;;
  esac
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
