#!/usr/bin/env bash
# Stores new pictures for the drawings' golden test (tests/engine/drawing/
# golden_test.cpp) and the kept digests of whole sets (kept_sets_test.cpp),
# on purpose: after a change meant to alter the drawings. Look at the new
# pictures before committing them.
set -euo pipefail
cd "$(dirname "$0")/../../.."
cmake --build build --target engine_tests
VESSORA_RENEW_GOLDEN=1 build/tests/engine_tests --gtest_filter='DrawingGolden.*:Drawings/KeptDrawingSet.*'
git status --short tests/data/drawings
