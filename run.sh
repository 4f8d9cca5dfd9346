#!/usr/bin/env bash
# Installs what is missing, builds the server in Release and starts it on the bundled data/.
# Extra arguments go to the server (for example --load save/world-....json).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target voskel-server
exec ./build/release/voskel-server "$@"
