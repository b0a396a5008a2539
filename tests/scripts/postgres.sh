#!/usr/bin/env bash
# Starts or stops a throw-away PostgreSQL server on 127.0.0.1 for the tests.
# Usage: postgres.sh start STATE_DIR | postgres.sh stop STATE_DIR
# start writes STATE_DIR/connection: an ODBC connection string for a test
# database with a login of its own. The server runs as the postgres user, so
# its files live in a private temporary folder of that user's (the checkout
# may lie where that user cannot enter, such as root's home folder);
# STATE_DIR/server names that folder, and stop removes it.
set -euo pipefail
action="$1"
state="$2"
bin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)"
run() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

case "$action" in
start)
  "$0" stop "$state" || true
  rm -rf "$state"
  mkdir -p "$state"
  server="$(run mktemp -d "${TMPDIR:-/tmp}/letterloom-pg.XXXXXX")"
  echo "$server" > "$state/server"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  run "$bin/initdb" -D "$server/data" -U postgres -E UTF8 --locale=C.UTF-8 \
      --auth-local=trust --auth-host=scram-sha-256 >/dev/null
  run "$bin/pg_ctl" -D "$server/data" -l "$server/log" -w \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $server -c fsync=off" start >/dev/null
  run "$bin/psql" -h "$server" -p "$port" -U postgres -q -v ON_ERROR_STOP=1 <<SQL
CREATE ROLE letterloom LOGIN PASSWORD '$password';
CREATE DATABASE letterloom_test OWNER letterloom;
SQL
  echo "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=$port;Database=letterloom_test;Uid=letterloom;Pwd=$password" \
    > "$state/connection.tmp"
  chmod 644 "$state/connection.tmp"
  mv "$state/connection.tmp" "$state/connection"
  ;;
stop)
  if [ -f "$state/server" ]; then
    server="$(cat "$state/server")"
    case "$server" in
    "${TMPDIR:-/tmp}"/letterloom-pg.*)
      if [ -d "$server/data" ]; then
        run "$bin/pg_ctl" -D "$server/data" -m fast -w stop >/dev/null 2>&1 || true
      fi
      rm -rf "$server"
      ;;
    esac
    rm -f "$state/server"
  fi
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
  ;;
esac
