#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test through ctest, then runs each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOSKEL_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

# Fuzz targets: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
if compgen -G "fuzz/*.cpp" >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVOSKEL_FUZZ=ON -DVOSKEL_SANITIZE=ON -DVOSKEL_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs"
  for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    corpus=$(mktemp -d)
    if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$corpus/"; fi
    echo "Fuzzing $name for ${FUZZ_SECONDS:-30} s"
    ./build/fuzz/"$name" -max_total_time="${FUZZ_SECONDS:-30}" -print_final_stats=0 "$corpus" 2>"build/fuzz/$name.log" \
      || { tail -n 60 "build/fuzz/$name.log"; echo "fuzz target $name found a fault"; exit 1; }
    rm -rf "$corpus"
  done
fi
echo "all tests passed"
