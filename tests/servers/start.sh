#!/usr/bin/env bash
# Starts every test server on loopback, on fixed ports 26000-26999: below the
# ephemeral range (32768 and up), so no outgoing connection left by an earlier
# run can hold them. Each tests/servers/start-*.sh starts one group; it
# appends "NAME=port" lines to $STATE/env and the PIDs it started to
# $STATE/pids. A group that fails to start is reported and left
# out: the tests that need it then fail, naming the missing variable.
set -uo pipefail
cd "$(dirname "$0")"
export STATE="$1"
mkdir -p "$STATE"
: > "$STATE/env"
: > "$STATE/pids"
for s in start-*.sh; do
  [[ -e "$s" ]] || continue
  echo "starting test servers: $s"
  if ! bash "$s"; then
    echo "WARNING: $s failed; see $STATE/*.log" >&2
  fi
done
cat "$STATE/env"
