#!/usr/bin/env bash
# Installs what is missing, builds the server in Release and starts it on the bundled data/.
# Extra arguments go to the server. It runs from this folder, so relative paths are taken from here, and
# SaveGame writes into build/release/save/: go on from the latest save with
#   ./run.sh --load "$(ls build/release/save/world-*.json | tail -n 1)"
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target voskel-server
exec ./build/release/voskel-server "$@"
