#!/usr/bin/env bash
# Runs every test (unit tests of both runtime releases and the module tests
# on the built libraries). Builds first if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
  bash scripts/build.sh
fi
cmake --build build -j"$(nproc)"
ctest --test-dir build -j"$(nproc)" --output-on-failure
