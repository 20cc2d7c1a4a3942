#!/usr/bin/env bash
# Configures, builds and runs every test under both presets: the optimised
# build and the sanitizer build catch different faults, so both must pass.
#   tools/test.sh [PRESET...]    (default: release asan; CI adds plain, the
#                                 plain byte kernels' unit and end-to-end tests)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh package
# The reference's web page is tested in headless Chromium; without it that
# one test is skipped.
bash tools/deps.sh browser || echo "tools/test.sh: no chromium: reference.browser is skipped" >&2
jobs=$(nproc)

failed=()
presets=("$@")
((${#presets[@]})) || presets=(release asan)
for preset in "${presets[@]}"; do
  echo "=== $preset"
  if cmake --preset "$preset" &&
    cmake --build --preset "$preset" --parallel "$jobs" &&
    ctest --preset "$preset" --parallel "$jobs" --no-tests=error; then
    echo "=== $preset: passed"
  else
    echo "=== $preset: FAILED"
    failed+=("$preset")
  fi
done

if ((${#failed[@]})); then
  echo "tools/test.sh: failed presets: ${failed[*]}" >&2
  exit 1
fi
echo "tools/test.sh: all tests passed under ${presets[*]}"
