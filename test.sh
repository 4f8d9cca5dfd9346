#!/usr/bin/env bash
# Checks that the source folders depend one way (scripts/check-layers.py), installs what is missing,
# checks that every header compiles on its own (scripts/check-headers.py), builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test through ctest, then runs each fuzz target for a bounded time. This is the full
# check that CI runs.
#
#   ./test.sh --quick   the developer's loop: builds the unit tests in Release and runs them side by
#                       side (no sanitizers, no end-to-end tests, no fuzzing)
#   VOSKEL_JOBS=N       builds and tests with N jobs (default: one per core)
#
# The output stays short: a build shows its output only when it fails (all of it is in the build
# folder's build.log), then its five slowest units; ctest shows its summary and the output of the
# tests that fail (all of it in ctest.log); each fuzz target gives one line; the time taken ends it.
#
# Work that leaves cores idle overlaps other work, at the lowest priority so that it takes only what
# the foreground leaves: the header check runs beside the sanitizer build (whose last units and links
# leave most cores idle), and the fuzz build beside ctest (whose end-to-end tests mostly wait on the
# server's clocks). Their output still comes in the same order, once each is waited for.
set -euo pipefail
cd "$(dirname "$0")"
started=$SECONDS
quick=0
if [ "${1:-}" = "--quick" ]; then quick=1; fi
/usr/bin/python3 scripts/check-layers.py
./scripts/install-deps.sh

jobs=${VOSKEL_JOBS:-$(nproc)}
# Units already compiled with the same flags and sources come from ccache's cache (its default folder).
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

elapsed() {
  local s=$(($SECONDS - $1))
  if [ "$s" -ge 60 ]; then echo "$((s / 60)) min $((s % 60)) s"; else echo "$s s"; fi
}

# Background jobs, each in a process group of its own (setsid) so that one kill ends the job with
# every compiler or test it started; whatever is still running when this script exits, however it
# exits, is ended.
background=()
end_background() {
  local pid
  for pid in "${background[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap end_background EXIT
trap 'exit 130' INT TERM HUP
# Starts a command in the background at priority $1 (a nice value), its output into file $2; sets
# `started_pid`.
start_job() {
  local priority=$1 log=$2
  shift 2
  setsid nice -n "$priority" "$@" >"$log" 2>&1 </dev/null &
  started_pid=$!
  background+=("$started_pid")
}
# Waits for the background job $1; sets `job_status` to its exit status.
wait_job() {
  local pid=$1 kept=() other
  job_status=0
  wait "$pid" || job_status=$?
  for other in "${background[@]}"; do if [ "$other" != "$pid" ]; then kept+=("$other"); fi; done
  background=("${kept[@]}")
}

# Builds build folder $1 (everything, or the targets given after it), quietly. On a failure, shows
# what the compiler said.
build() {
  local dir=$1 since=$SECONDS
  shift
  local targets=()
  if [ $# -gt 0 ]; then targets=(--target "$@"); fi
  local log="$dir/build.log"
  cp "$dir/.ninja_log" "$dir/.ninja_log.before" 2>/dev/null || : >"$dir/.ninja_log.before"
  local status=0
  cmake --build "$dir" -j "$jobs" "${targets[@]}" >"$log" 2>&1 || status=$?
  built "$dir" "$since" "$status"
}

# Reports on the build of folder $1 started at $2 that ended with status $3 (its output in build.log).
built() {
  local dir=$1 since=$2 status=$3 log="$1/build.log"
  if [ "$status" -ne 0 ]; then
    # Everything but the progress lines: the failing commands and their messages.
    grep -v -E '^\[[0-9]+/[0-9]+\] ' "$log" | head -n 300
    echo "build in $dir failed (full output in $log)"
    exit 1
  fi
  local warnings note=""
  warnings=$(grep -c 'warning:' "$log" || true)
  if [ "$warnings" -eq 1 ]; then note=", 1 warning (see $log)"; fi
  if [ "$warnings" -gt 1 ]; then note=", $warnings warnings (see $log)"; fi
  echo "built $dir in $(elapsed "$since")$note; slowest units:"
  /usr/bin/python3 scripts/slowest-units.py "$dir" 5 "$dir/.ninja_log.before"
}

# Runs the tests of build folder $1 through ctest (with the options given after it). ctest's own lines
# for passing tests are left out; its summary ("100% tests passed, 0 tests failed out of N"), the list
# of failures and each failing test's output stay, then the five slowest tests.
run_tests() {
  local dir=$1 since=$SECONDS
  shift
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" >"$dir/ctest.log" 2>&1 || status=$?
  grep -v -E '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^Test project |^Internal ctest changing ' \
    "$dir/ctest.log" | cat -s
  if [ "$status" -ne 0 ]; then
    echo "tests failed (full output in $dir/ctest.log)"
    exit 1
  fi
  echo "tested in $(elapsed "$since"); slowest tests:"
  grep -E ' Passed +[0-9.]+ sec$' "$dir/ctest.log" | sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' |
    sort -rn | awk 'NR <= 5 { printf "  %6.1f s  %s\n", $1, $2 }'
}

if [ "$quick" -eq 1 ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
  build build/release voskel_unit_tests
  run_tests build/release --label-exclude e2e
  echo "total time: $(elapsed "$started")"
  echo "all unit tests passed (the full check is ./test.sh)"
  exit 0
fi

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOSKEL_SANITIZE=ON "${launcher[@]}" >/dev/null
# Every header compiles on its own, with the build's flags and without the precompiled header: beside
# the build, reported once the build is done.
start_job 19 build/asan/check-headers.log /usr/bin/python3 scripts/check-headers.py -B build/asan -j "$jobs"
headers_pid=$started_pid
build build/asan
wait_job "$headers_pid"
cat build/asan/check-headers.log
if [ "$job_status" -ne 0 ]; then exit 1; fi

# Fuzz targets: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, built while
# ctest runs. The targets run side by side, each on one core.
fuzzing=0
if compgen -G "fuzz/*.cpp" >/dev/null; then
  fuzzing=1
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVOSKEL_FUZZ=ON -DVOSKEL_SANITIZE=ON -DVOSKEL_BENCH=OFF "${launcher[@]}" >/dev/null
  cp build/fuzz/.ninja_log build/fuzz/.ninja_log.before 2>/dev/null || : >build/fuzz/.ninja_log.before
  fuzz_since=$SECONDS
  start_job 19 build/fuzz/build.log cmake --build build/fuzz -j "$jobs"
  fuzz_pid=$started_pid
fi
run_tests build/asan

if [ "$fuzzing" -eq 1 ]; then
  wait_job "$fuzz_pid"
  built build/fuzz "$fuzz_since" "$job_status"
  seconds=${FUZZ_SECONDS:-30}
  names=() pids=() corpora=()
  for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    corpus=$(mktemp -d)
    if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$corpus/"; fi
    start_job 0 "build/fuzz/$name.log" ./build/fuzz/"$name" -max_total_time="$seconds" -print_final_stats=0 \
      -artifact_prefix="build/fuzz/$name-" "$corpus"
    names+=("$name") pids+=("$started_pid") corpora+=("$corpus")
  done
  for i in "${!names[@]}"; do
    name=${names[$i]}
    wait_job "${pids[$i]}"
    if [ "$job_status" -ne 0 ]; then
      tail -n 60 "build/fuzz/$name.log"
      echo "fuzz target $name found a fault (the input that shows it is in build/fuzz/, named $name-...)"
      exit 1
    fi
    rm -rf "${corpora[$i]}"
    # libFuzzer's closing line: "Done 123456 runs in 31 second(s)".
    echo "fuzz $name: $(grep -E '^Done [0-9]+ runs' "build/fuzz/$name.log" | tail -n 1 || echo "done"), no fault found"
  done
fi
echo "total time: $(elapsed "$started")"
echo "all tests passed"
