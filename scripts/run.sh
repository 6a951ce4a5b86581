#!/usr/bin/env bash
# Installs what is missing, builds, and runs the agent on localhost:50000
# (arguments are passed to the agent, e.g. -Port 50001).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh -DHA_BUILD_TESTS=OFF
exec build/health-agent "$@"
