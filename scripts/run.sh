#!/usr/bin/env bash
# Builds Corvane and runs it. Installs what the build needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"
if [ ! -x build/Sources/ClipboardApp/Corvane ]; then
  echo "The program's entry point is not built yet; run scripts/test.sh for the tests." >&2
  exit 1
fi
exec build/Sources/ClipboardApp/Corvane "$@"
