#!/usr/bin/env bash
# Starts the benchmark's real servers on 127.0.0.1 high ports: redis-server,
# nginx (plain and TLS) and MariaDB. Usage: bench/servers.sh STATE_DIR
# PIDs go to STATE_DIR/pids (stop with tests/servers/stop.sh STATE_DIR).
set -uo pipefail
export STATE="$1"
source "$(dirname "$0")/../tests/servers/lib.sh"
dir="$STATE/bench"
mkdir -p "$dir"
: >"$STATE/pids"
: >"$STATE/env"
rc=0

redis-server --port 31379 --bind 127.0.0.1 --save "" --appendonly no --dir "$dir" \
  --maxclients 20000 >"$dir/redis.log" 2>&1 &
record_pid $!

start_nginx "$dir" 31080 31443 10000

# A check closes before the login; without a host cache such connections
# never count against the client's host.
if mariadb-install-db --no-defaults --user=root --datadir="$dir/mariadb" --skip-test-db \
     --auth-root-authentication-method=normal >"$dir/mariadb-install.log" 2>&1; then
  mariadbd --no-defaults --user=root --bind-address=127.0.0.1 --skip-log-bin --skip-name-resolve \
    --innodb-buffer-pool-size=16M --max-connections=2000 --back-log=4096 --datadir="$dir/mariadb" \
    --port=31306 --socket="$dir/mariadb.sock" --pid-file="$dir/mariadb.pid" \
    --log-error="$dir/mariadb.err" >"$dir/mariadb.log" 2>&1 &
  record_pid $!
else
  echo "mariadb-install-db failed; see $dir/mariadb-install.log" >&2
  rc=1
fi
for p in 31379 31080 31443 31306; do wait_port "$p" || rc=1; done
exit $rc
