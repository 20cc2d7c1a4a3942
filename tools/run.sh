#!/usr/bin/env bash
# Builds the release program and runs it on the sample catalogue in a fresh
# scratch directory, since catforge reads and writes only in the current one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash tools/deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release --target catforge --parallel "$(nproc)"

scratch=$root/build/run
rm -rf "$scratch"
mkdir -p "$scratch"
cp examples/messages.gls "$scratch/"

status=0
(cd "$scratch" && "$root/build/release/catalogue/catforge" </dev/null \
  >"$scratch/stdout.txt" 2>"$scratch/stderr.txt") || status=$?

cat "$scratch/stdout.txt"
if [[ -s $scratch/stderr.txt ]]; then
  echo "--- standard error:"
  cat "$scratch/stderr.txt"
fi
echo "---"
echo "output:       build/run/stdout.txt (lines end in CR LF)"
echo "errors:       build/run/stderr.txt"
echo "message file: build/run/messages.daf ($(stat -c %s "$scratch/messages.daf" 2>/dev/null || echo 0) bytes)"
echo "exit status:  $status"
exit "$status"
