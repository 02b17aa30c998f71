#!/usr/bin/env bash
# The PostgreSQL server of the SQL Server back end's tests, started once per
# ctest run and stopped after it (also after failed tests).
#
#   pg_server.sh start <state dir> <free-port program>
#   pg_server.sh stop <state dir>
#
# The server lives in a directory from mkdtemp under TMPDIR (not the build
# tree: the postgres user must reach it, and the socket path stays short),
# listens on 127.0.0.1 only, on a port that was free, with fsync off. Its
# superuser kyo_test logs in by trust; members of kyo_pw need their
# password (scram-sha-256). The port goes into <state dir>/pg_port.
# PostgreSQL refuses to run as root: as root the programs run as the
# postgres user that the postgresql package creates.
set -euo pipefail

action=$1
state=$2
bindir=$(pg_config --bindir)

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=postgres --regid=postgres --clear-groups "$@"
  else
    "$@"
  fi
}

stop() {
  local dir
  dir=$(cat "$state/pg_dir" 2>/dev/null || true)
  rm -f "$state/pg_port" "$state/pg_dir"
  if [ -n "$dir" ] && [ -d "$dir" ]; then
    if [ -f "$dir/data/postmaster.pid" ]; then
      (cd "$dir" && as_server_user "$bindir/pg_ctl" stop -D "$dir/data" -m fast -w >/dev/null) || true
    fi
    rm -rf "$dir"
  fi
}

case "$action" in
  stop)
    stop
    ;;
  start)
    free_port=$3
    stop  # what a killed run left
    mkdir -p "$state"
    dir=$(mktemp -d "${TMPDIR:-/tmp}/kyo-pg.XXXXXX")
    echo "$dir" >"$state/pg_dir"
    trap 'stop' ERR
    if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir"; fi
    chmod 700 "$dir"
    cd "$dir"
    as_server_user "$bindir/initdb" -D "$dir/data" -U kyo_test --auth=trust -E UTF8 \
      --locale=C.UTF-8 >"$dir/initdb.log"
    # The password group's line comes first, so trust never covers it.
    as_server_user sh -c "{ echo 'host all +kyo_pw 127.0.0.1/32 scram-sha-256'; cat '$dir/data/pg_hba.conf'; } >'$dir/data/pg_hba.new' && mv '$dir/data/pg_hba.new' '$dir/data/pg_hba.conf'"
    port=$("$free_port")
    as_server_user "$bindir/pg_ctl" start -w -D "$dir/data" -l "$dir/server.log" \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" >/dev/null
    as_server_user "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U kyo_test \
      -d postgres -c "CREATE ROLE kyo_pw NOLOGIN; CREATE ROLE evil LOGIN;"
    echo "$port" >"$state/pg_port"
    echo "PostgreSQL on 127.0.0.1:$port in $dir"
    ;;
  *)
    echo "usage: $0 start|stop <state dir> [free-port program]" >&2
    exit 2
    ;;
esac
