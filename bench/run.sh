#!/usr/bin/env bash
# The benchmark (never part of the tests): installs what is missing, builds the
# agent as scripts/run.sh does (-O2), starts redis-server, nginx and MariaDB on
# loopback, and prints its tables, also written to $BENCH_OUT
# (build-bench/results.md). Its ports lie below the ephemeral range (32768+),
# so no outgoing connection of an earlier run can hold them.
#   BENCH_SECONDS (3) seconds per run; BENCH_ROUNDS (3) agent/floor rounds;
#   BENCH_CONCURRENCY (1,16,64,256); BENCH_STORM (1000 5000 10000);
#   BENCH_SOAK (30) seconds that 2,000 silent calls are kept in flight.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --bench
dir=build-bench
BUILD_DIR=$dir TARGETS="health-agent load storm startup" \
  scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHA_BUILD_TESTS=OFF
out="${BENCH_OUT:-$dir/results.md}"
state=$(mktemp -d /tmp/ha-bench.XXXXXX)
agent_pid=""
cleanup() {
  [[ -n "$agent_pid" ]] && kill "$agent_pid" 2>/dev/null && wait "$agent_pid" 2>/dev/null
  tests/servers/stop.sh "$state"
}
trap cleanup EXIT

bench/servers.sh "$state"
source tests/servers/lib.sh  # wait_port

# start_agent PORT [FLAGS...]: runs the agent in the background, waits for its port.
start_agent() {
  local port=$1
  shift
  "$dir/health-agent" -Port "$port" "$@" 2>"$state/agent-$port.log" &
  agent_pid=$!
  wait_port "$port" 10 || { echo "the agent did not start; see $state/agent-$port.log" >&2; return 1; }
}
stop_agent() {
  kill "$agent_pid" && wait "$agent_pid" 2>/dev/null || true
  agent_pid=""
}

{
  echo "# Benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -r)"
  echo
  echo "## Agent at rest"
  echo
  "$dir/startup" --agent "$dir/health-agent" --runs 7 --port 30777
  echo
  echo "## Checks through the agent (A) and the raw-socket floor (B)"
  echo
  start_agent 30778
  "$dir/load" --addr 127.0.0.1:30778 --pid "$agent_pid" --dir "$state/targets/" \
    --case redis:14:31379:0 --case http:24:31080:0 --case mysql:8:31306:0 --case https:24:31443:1 \
    --concurrency "${BENCH_CONCURRENCY:-1,16,64,256}" --seconds "${BENCH_SECONDS:-3}" \
    --rounds "${BENCH_ROUNDS:-3}"
  stop_agent
  echo
  echo "## Storm: N calls on a silent target (read limit 2 s) beside 200 calls/s to redis-server"
  echo
  header=1
  for n in ${BENCH_STORM:-1000 5000 10000}; do
    start_agent 30779 -ReadTimeout 2s
    "$dir/storm" --addr 127.0.0.1:30779 --pid "$agent_pid" --fast-port 31379 --storm "$n" --rate 200 \
      --dir "$state/storm-targets/" --header "$header"
    header=0
    stop_agent
  done
  echo
  echo "## Soak: 2,000 calls kept in flight on a silent target for ${BENCH_SOAK:-30} s (read limit 2 s) beside 200 calls/s to redis-server"
  echo
  start_agent 30780 -ReadTimeout 2s
  "$dir/storm" --addr 127.0.0.1:30780 --pid "$agent_pid" --fast-port 31379 --storm 2000 --rate 200 \
    --soak "${BENCH_SOAK:-30}" --dir "$state/storm-targets/" --header 1
  stop_agent
} | tee "$out"
echo "results written to $out"
