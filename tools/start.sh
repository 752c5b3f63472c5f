#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
if [ -x build/app/vessora ]; then
  exec build/app/vessora "$@"
fi
echo "Built the engine and its tests; the program has no window yet, so there is nothing to start."
