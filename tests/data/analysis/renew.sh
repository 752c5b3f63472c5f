#!/usr/bin/env bash
# Stores new kept answers for tests/engine/analyze_kept_test.cpp, on purpose:
# after a change meant to alter what the analysis answers. Read the diff
# before committing it, and name every changed answer with its reason.
set -euo pipefail
cd "$(dirname "$0")/../../.."
cmake --build build --target engine_tests
VESSORA_RENEW_GOLDEN=1 build/tests/engine_tests --gtest_filter='Analysis/KeptAnswer.*:Analysis/KeptDigest.*'
git status --short tests/data/analysis
