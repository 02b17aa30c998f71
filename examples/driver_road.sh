#!/usr/bin/env bash
# Runs the driver road from Java over SQLite's ODBC driver: writes the data
# source "road" (a database file) into a new temporary directory that
# unixODBC reads instead of the system's, runs the given java command line
# there, and removes the directory on every exit.
# Usage: driver_road.sh <java> [java arguments...]
set -euo pipefail
dir=$(mktemp -d "${TMPDIR:-/tmp}/kyo-driver-road-odbc.XXXXXX")
trap 'rm -rf "$dir"' EXIT
driver=${KYO_SQLITE_ODBC_DRIVER:-/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so}
printf '[KyoSQLite3]\nDriver=%s\n' "$driver" >"$dir/odbcinst.ini"
printf '[road]\nDriver=KyoSQLite3\nDatabase=%s\nTimeout=10000\n' "$dir/road.db" >"$dir/odbc.ini"
export ODBCSYSINI="$dir" ODBCINI="$dir/odbc.ini"
# Neither test driver is SQL Server's: the bridge talks plain ODBC to it.
export KYO_ODBC_PROFILE=generic
"$@"
