#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
/usr/bin/python3 tools/check_layers.py
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
# Twice as many tests as cores: the browser and window tests mostly wait on
# the page, and run beside the suites that keep the cores busy.
ctest --test-dir build --output-on-failure -j "$(( $(nproc) * 2 ))"
