#!/usr/bin/env bash
# Static checks: clang-format must leave every source unchanged, and
# clang-tidy (checks in .clang-tidy) must find nothing. Uses the release
# build's compile_commands.json, configuring it when missing; GCC's fat
# link-time objects flag in it means nothing to clang and is let through.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh lint

mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
echo "=== clang-format (${#sources[@]} files)"
clang-format --dry-run -Werror "${sources[@]}"

[[ -f build/release/compile_commands.json ]] || cmake --preset release >/dev/null
mapfile -t units < <(git ls-files -- 'catalogue/*.cpp' 'errproc/*.cpp' 'machconst/*.cpp' \
  'recio/*.cpp' 'examples/*.cpp' 'tests/support/*.cpp' 'python/*.cpp')
echo "=== clang-tidy (${#units[@]} files)"
printf '%s\n' "${units[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p build/release --quiet \
    --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-ignored-optimization-argument
echo "tools/lint.sh: clean"
