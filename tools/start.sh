#!/usr/bin/env bash
# Installs what is missing, builds the program, makes it this user's handler
# of vessora:// links and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
# Only here: a build made to be tested (tools/test.sh, CI's clone that is
# deleted after) must not take the user's links.
if command -v gio >/dev/null 2>&1 && command -v desktop-file-install >/dev/null 2>&1; then
  tools/register_links.sh "$PWD/build/app/vessora" || echo "start: vessora:// links are not registered"
fi
exec build/app/vessora "$@"
