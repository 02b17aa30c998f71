#!/usr/bin/env bash
# Installs what is missing, builds a release build and runs the example
# that walks the main road: the service layer's vector, then a store with a
# container, a table and its table set, and 100,000 rows inserted, read,
# changed at a cursor and read again after the store was opened anew; then
# the same road from Java, through the store bridge's classes and library;
# then the driver road from Java through the SQL Server driver bridge: rows
# copied from a SQLite database into the store, returned into PostgreSQL,
# transferred from SQLite to PostgreSQL and back, and every table read by
# a reader of its own. The Java roads run without the JVM's JNI checks
# (-Xcheck:jni), which halve their rates; the tests run the same roads with
# the checks on.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

build=build-release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKYO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target kyo_example kyo_main_road kyo_driver_road \
  kyo_road_reader kyo_free_port

"$build/examples/kyo_example"

java_home=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
echo "The Java roads run without -Xcheck:jni (the tests run them with it)."
"$java_home/bin/java" -Dfile.encoding=UTF-8 -Djava.library.path="$build" \
  -cp "$build/java/kyoref_jmr.jar:$build/examples/kyo_main_road.jar" MainRoad

# The driver road's PostgreSQL server, started as the tests start theirs
# (as the postgres user when run as root), stopped on every exit.
pg_state=$(mktemp -d "${TMPDIR:-/tmp}/kyo-road-pg.XXXXXX")
stop_pg() {
  bash ./nds/testing/pg_server.sh stop "$pg_state" || true
  rm -rf "$pg_state"
}
trap stop_pg EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
bash ./nds/testing/pg_server.sh start "$pg_state" "$PWD/$build/examples/kyo_free_port"

./examples/driver_road.sh "$pg_state/pg_port" "$java_home/bin/java" \
  -Dfile.encoding=UTF-8 -Djava.library.path="$build" \
  -cp "$build/java/kyoref_jmr.jar:$build/java/kyoref_jnr.jar:$build/examples/kyo_driver_road.jar" \
  DriverRoad 10000 "$build/examples/kyo_road_reader"
