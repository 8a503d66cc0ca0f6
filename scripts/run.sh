#!/usr/bin/env bash
# Builds Corvane and runs it. Installs what building and running it needs first; the build folder is the
# one the tests use too, but only the program is built here.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh program
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target Corvane
exec build/Sources/ClipboardApp/Corvane "$@"
