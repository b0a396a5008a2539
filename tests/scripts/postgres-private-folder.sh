#!/usr/bin/env bash
# Starts and stops the tests' PostgreSQL server with its state in a folder
# that only the current user may enter (as root's home folder is), and checks
# that the server ran and left nothing behind.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
private="$(mktemp -d)"
chmod 700 "$private"
trap 'bash "$here/postgres.sh" stop "$private/state" || true; rm -rf "$private"' EXIT

bash "$here/postgres.sh" start "$private/state"
test -s "$private/state/connection"
server="$(cat "$private/state/server")"
bin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)"
if [ "$(id -u)" = 0 ]; then
  runuser -u postgres -- "$bin/pg_ctl" -D "$server/data" status >/dev/null
else
  "$bin/pg_ctl" -D "$server/data" status >/dev/null
fi
bash "$here/postgres.sh" stop "$private/state"
test ! -e "$server"
echo "the test server ran from a private folder and left nothing behind"
