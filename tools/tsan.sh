#!/usr/bin/env bash
# Builds the thread stress test alone with clang's ThreadSanitizer and runs
# it; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh tsan
cmake --preset tsan >/dev/null
cmake --build --preset tsan --parallel "$(nproc)"
ctest --preset tsan --no-tests=error
