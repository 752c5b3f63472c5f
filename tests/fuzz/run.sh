#!/usr/bin/env bash
# Runs the JSON fuzzer for the given number of seconds (default 300), starting
# from the conformance suite and a few motor design files.
# Usage: tests/fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-300}"
CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESSORA_FUZZ=ON >/dev/null
cmake --build build-fuzz --target json_fuzz
corpus=tests/fuzz/corpus-json
mkdir -p "$corpus"
build-fuzz/tests/fuzz/json_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 "$corpus" tests/data/json-conformance tests/fuzz/seeds-motor
