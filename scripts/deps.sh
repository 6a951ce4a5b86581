#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build (and with --test, the test;
# with --bench, the benchmark) packages is missing. Non-interactive; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev
          protobuf-compiler libasio-dev libssl-dev libspdlog-dev nlohmann-json3-dev)
if [[ "${1:-}" == "--test" || "${1:-}" == "--fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libgtest-dev libgmock-dev openssl)
  # Each group of test servers lists its packages in tests/servers/*.packages.
  for f in tests/servers/*.packages; do
    [[ -e "$f" ]] || continue
    while read -r p _; do
      [[ -z "$p" || "$p" == \#* ]] || packages+=("$p")
    done < "$f"
  done
fi

if [[ "${1:-}" == "--bench" ]]; then
  packages+=(openssl)
  while read -r p _; do
    [[ -z "$p" || "$p" == \#* ]] || packages+=("$p")
  done < bench/bench.packages
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # Servers installed for tests must not start system-wide copies of themselves.
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
    trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
