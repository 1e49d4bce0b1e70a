#!/usr/bin/env bash
# Builds the runtime, the test host, every model library and the tests,
# then runs the demonstration through the test host when it exists.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
if [ -x scripts/demo.sh ]; then
  bash scripts/demo.sh
fi
