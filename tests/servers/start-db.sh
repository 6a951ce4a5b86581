#!/usr/bin/env bash
# MariaDB (one server that greets, one that refuses the client's host) and
# PostgreSQL, each with its own data directory under $STATE, on 127.0.0.1.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
dir="$STATE/db"
mkdir -p "$dir"
rc=0

# MariaDB: a fresh system database, then a copy of it for the refusing server.
if mariadb-install-db --no-defaults --user=root --datadir="$dir/mariadb" --skip-test-db \
     --auth-root-authentication-method=normal >"$dir/mariadb-install.log" 2>&1; then
  cp -a "$dir/mariadb" "$dir/mariadb-refuse"
  mariadb_opts=(--no-defaults --user=root --bind-address=127.0.0.1 --skip-log-bin
                --innodb-buffer-pool-size=16M --max-connections=500)
  mariadbd "${mariadb_opts[@]}" --datadir="$dir/mariadb" --port=26206 --socket="$dir/mariadb.sock" \
    --pid-file="$dir/mariadb.pid" --log-error="$dir/mariadb.err" >"$dir/mariadb.log" 2>&1 &
  record_pid $!
  # Only 'localhost' accounts are left and names are not resolved, so a TCP
  # client from 127.0.0.1 gets "Host ... is not allowed" (1130) in place of
  # the greeting.
  cat >"$dir/mariadb-refuse.sql" <<SQL
DELETE FROM mysql.global_priv WHERE host <> 'localhost';
FLUSH PRIVILEGES;
SQL
  mariadbd "${mariadb_opts[@]}" --datadir="$dir/mariadb-refuse" --port=26207 \
    --socket="$dir/mariadb-refuse.sock" --pid-file="$dir/mariadb-refuse.pid" \
    --log-error="$dir/mariadb-refuse.err" --skip-name-resolve --init-file="$dir/mariadb-refuse.sql" \
    >"$dir/mariadb-refuse.log" 2>&1 &
  record_pid $!
  wait_port 26206 && export_port HA_MARIADB_PORT 26206 || rc=1
  wait_port 26207 && export_port HA_MARIADB_REFUSE_PORT 26207 || rc=1
else
  echo "mariadb-install-db failed; see $dir/mariadb-install.log" >&2
  rc=1
fi

# PostgreSQL runs as the postgres user; it needs to reach its directories.
chmod o+x "$STATE" "$dir"
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
as_postgres=(setpriv --reuid=postgres --regid=postgres --init-groups --)
install -d -o postgres -g postgres -m 700 "$dir/pgdata" "$dir/pgsock"
if [[ -n "$pgbin" ]] && "${as_postgres[@]}" "$pgbin/initdb" -D "$dir/pgdata" -A trust -U postgres \
     >"$dir/pg-initdb.log" 2>&1; then
  "${as_postgres[@]}" "$pgbin/postgres" -D "$dir/pgdata" -c listen_addresses=127.0.0.1 -p 26232 \
    -c unix_socket_directories="$dir/pgsock" >"$dir/postgres.log" 2>&1 &
  record_pid $!
  wait_port 26232 && export_port HA_PGSQL_PORT 26232 || rc=1
else
  echo "initdb failed; see $dir/pg-initdb.log" >&2
  rc=1
fi
exit $rc
