#!/usr/bin/env bash
# Stores new pictures for the drawings' golden test (tests/engine/drawing/
# golden_test.cpp), on purpose: after a change meant to alter how the
# drawings look. Look at the new pictures before committing them.
set -euo pipefail
cd "$(dirname "$0")/../../.."
cmake --build build --target engine_tests
VESSORA_RENEW_GOLDEN=1 build/tests/engine_tests --gtest_filter='DrawingGolden.*'
git status --short tests/data/drawings
