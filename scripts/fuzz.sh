#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) into build-fuzz/
# and runs each for a fixed time: scripts/fuzz.sh [SECONDS_PER_TARGET] (default 60).
# Crashes are written to build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/deps.sh --fuzz
TARGETS="matchers_fuzz config_fuzz" BUILD_DIR=build-fuzz scripts/build.sh -DCMAKE_CXX_COMPILER=clang++ -DHA_FUZZ=ON -DHA_BUILD_TESTS=OFF \
  -DHA_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo
mkdir -p build-fuzz/crashes
for target in matchers_fuzz config_fuzz; do
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  cp -n fuzz/seeds/"$target"/* "$corpus"/ 2>/dev/null || true
  echo "fuzzing $target for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "build-fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -max_len=2048 \
    -artifact_prefix=build-fuzz/crashes/"$target"- "$corpus" 2>&1 | grep -E "stat::|Done|ERROR|SUMMARY" || true
  if ls build-fuzz/crashes/"$target"-* >/dev/null 2>&1; then
    echo "FAILED: $target found crashes in build-fuzz/crashes/" >&2
    exit 1
  fi
done
echo "fuzz: 2 passed, 0 failed"
