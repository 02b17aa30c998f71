#!/usr/bin/env bash
# Runs the driver road from Java over SQLite's and PostgreSQL's ODBC
# drivers: writes the data sources "road" (a SQLite database file) and
# "roadpg" (the PostgreSQL server whose port the given file holds, as the
# server's start script writes it) into a new temporary directory that
# unixODBC reads instead of the system's, runs the given java command line
# there, and removes the directory on every exit. The java program finds
# the database file in KYO_ROAD_SQLITE_DB and the port in KYO_ROAD_PG_PORT.
# Usage: driver_road.sh <PostgreSQL port file> <java> [java arguments...]
set -euo pipefail
port_file=$1
shift
port=$(cat "$port_file")
dir=$(mktemp -d "${TMPDIR:-/tmp}/kyo-driver-road-odbc.XXXXXX")
trap 'rm -rf "$dir"' EXIT
sqlite_driver=${KYO_SQLITE_ODBC_DRIVER:-/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so}
# The Unicode driver: the ANSI one refuses wide-character parameters.
pg_driver=${KYO_PG_ODBC_DRIVER:-/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so}
printf '[KyoSQLite3]\nDriver=%s\n[KyoPostgreSQLUnicode]\nDriver=%s\n' \
  "$sqlite_driver" "$pg_driver" >"$dir/odbcinst.ini"
printf '[road]\nDriver=KyoSQLite3\nDatabase=%s\nTimeout=10000\n' "$dir/road.db" >"$dir/odbc.ini"
printf '[roadpg]\nDriver=KyoPostgreSQLUnicode\nServername=127.0.0.1\nPort=%s\nDatabase=postgres\n' \
  "$port" >>"$dir/odbc.ini"
export ODBCSYSINI="$dir" ODBCINI="$dir/odbc.ini"
export KYO_ROAD_SQLITE_DB="$dir/road.db" KYO_ROAD_PG_PORT="$port"
# Neither test driver is SQL Server's: the bridge talks plain ODBC to them.
export KYO_ODBC_PROFILE=generic
"$@"
