#!/usr/bin/env bash
# Installs what is missing, builds, starts the test servers on loopback, and
# runs every test: the normal build, then the ASan+UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test

state="$(mktemp -d /tmp/ha-servers.XXXXXX)"
cleanup() { tests/servers/stop.sh "$state" || true; }
trap cleanup EXIT
tests/servers/start.sh "$state"
set -a
# shellcheck disable=SC1091
source "$state/env"
set +a

BUILD_DIR=build scripts/build.sh -DHA_BUILD_TESTS=ON
ctest --test-dir build --output-on-failure -j2 --timeout 300

BUILD_DIR=build-asan scripts/build.sh -DHA_BUILD_TESTS=ON -DHA_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest --test-dir build-asan --output-on-failure -j2 --timeout 600
