#!/usr/bin/env bash
# Stops the test servers that start.sh started, by their PIDs.
set -u
STATE="$1"
[[ -f "$STATE/pids" ]] || exit 0
while read -r pid; do
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null
done < "$STATE/pids"
sleep 0.5
while read -r pid; do
  [[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null
done < "$STATE/pids"
exit 0
