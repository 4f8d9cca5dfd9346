#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Fast when everything is present: it asks dpkg first and touches apt only for what is missing.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build ccache
  libboost1.81-dev libtomlplusplus-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-websockets python3-msgpack iproute2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
# --no-install-recommends keeps Boost 1.74 (libboost-dev) from being pulled in beside 1.81.
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
