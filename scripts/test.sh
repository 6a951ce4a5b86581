#!/usr/bin/env bash
# Installs what is missing, builds, starts the test servers on loopback, and
# runs every test: the normal build, the ASan+UBSan build, the ThreadSanitizer
# build of the in-process tests, and a short fuzzing run.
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

echo "== normal build"
BUILD_DIR=build scripts/build.sh -DHA_BUILD_TESTS=ON
ctest --test-dir build --output-on-failure -j2 --timeout 300

echo "== ASan+UBSan build"
BUILD_DIR=build-asan scripts/build.sh -DHA_BUILD_TESTS=ON -DHA_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
  ctest --test-dir build-asan --output-on-failure -j2 --timeout 600

echo "== ThreadSanitizer build (in-process tests)"
TARGETS=unit_tests BUILD_DIR=build-tsan scripts/build.sh -DHA_BUILD_TESTS=ON -DHA_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -j2 \
  --timeout 600 -L unit

echo "== short fuzzing run"
scripts/fuzz.sh 5
