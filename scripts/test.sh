#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test twice: a normal build, and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer. Last, a short run of each fuzzer (clang, libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
# The project's own builds treat every warning as an error; a user's or a packager's build does not.
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DBUILD_TESTING=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELMOOR_BENCHMARKS=ON
# Each test of this build runs with the sanitizer options it needs (tests/CMakeLists.txt).
run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTAVELMOOR_SANITIZE=ON -DTAVELMOOR_BENCHMARKS=OFF

# A short fuzzing run: long enough to catch a path that escapes its folder, short enough for every CI run.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTAVELMOOR_FUZZERS=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target scheme_fuzzer
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
echo "Fuzzing the scheme dispatch for 30 seconds"
ASAN_OPTIONS=abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz/fuzz/scheme_fuzzer "$corpus" -dict=fuzz/scheme_fuzzer.dict -max_total_time="30" \
  -artifact_prefix=build-fuzz/ -print_final_stats=1 2>&1 | tail -n 80
