#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, then a build under AddressSanitizer and
# UndefinedBehaviorSanitizer; in between, builds every target with clang too (compiled and linked with
# its warnings as errors, not run). Installs what the builds and tests need first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh all

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$jobs"
  (cd "$dir" && ctest --output-on-failure --parallel "$jobs" --timeout 600 --no-tests=error)
}

echo "== tests"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== every target built with clang"
# No optimisation and no debug information: what clang says of the sources is the same, at a fraction
# of the time.
cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-clang --parallel "$jobs"
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_BENCHMARKS=OFF
