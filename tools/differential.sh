#!/usr/bin/env bash
# Compares the release build with the independent reference implementation:
# generated catalogues through the program (diff.sh, sizes 8, 30 and 60) and
# generated call scripts through the processor's C++ interface (calldiff.sh),
# the two side by side. Any difference fails and names its seed.
#   tools/differential.sh [COUNT_PER_SIZE] [CALL_COUNT]
# The seeds move with the commit, so that many submissions try many seeds;
# FIRST_SEED fixes the first one. The reference is the folder
# $CATFORGE_REFERENCE names, or else ../shared/reference beside the checkout,
# or beside the local repository the checkout was cloned from (a clean clone
# made elsewhere for CI).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

per_size=${1:-100}
calls=${2:-300}

reference=${CATFORGE_REFERENCE:-}
if [[ -z $reference ]]; then
  origin=$(git config --get remote.origin.url 2>/dev/null || true)
  origin=${origin#file://}
  for beside in "$root" ${origin:+"$origin"}; do
    if [[ $beside == /* && -f $beside/../shared/reference/diff.sh ]]; then
      reference=$(cd "$beside/../shared/reference" && pwd)
      break
    fi
  done
fi
if [[ -z $reference || ! -f $reference/diff.sh || ! -f $reference/calls/calldiff.sh ]]; then
  echo "tools/differential.sh: the reference implementation was not found;" \
    "set CATFORGE_REFERENCE to its folder" >&2
  exit 1
fi

bash tools/deps.sh differential

if [[ -n ${FIRST_SEED:-} ]]; then
  first=$FIRST_SEED
else
  # Derived from the commit: a range of its own for every submission.
  commit=$(git rev-parse --short=7 HEAD 2>/dev/null || echo 0)
  first=$((1 + (16#$commit % 50000) * 1000))
fi

if [[ ! -x build/release/catalogue/catforge ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --parallel "$(nproc)" >/dev/null
fi
work=$(mktemp -d -t catforge-differential.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The call driver is built against what the build installs, as a consumer would.
cmake --install build/release --prefix "$work/prefix" >/dev/null
cmake -S "$reference/calls" -B "$work/driver" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/driver.log" 2>&1 &&
  cmake --build "$work/driver" >>"$work/driver.log" 2>&1 || {
  cat "$work/driver.log" >&2
  echo "tools/differential.sh: the call driver did not build" >&2
  exit 1
}

binary=$root/build/release/catalogue/catforge
echo "differential: catalogues of sizes 8, 30, 60 from seed $first ($per_size each);" \
  "$calls call scripts from seed $first"
(
  status=0
  for size in 8 30 60; do
    SIZE=$size ALL=1 bash "$reference/diff.sh" "$binary" "$per_size" "$first" |
      sed "s/^/size $size: /" || status=1
  done
  exit $status
) >"$work/catalogues.log" 2>&1 &
catalogues=$!
bash "$reference/calls/calldiff.sh" "$work/driver/driver" "$calls" "$first" >"$work/calls.log" 2>&1 &
call_scripts=$!

failed=0
wait $catalogues || failed=1
wait $call_scripts || failed=1
if ((failed)); then
  # Every differing seed, with its differences and how to reproduce it.
  cat "$work/catalogues.log" "$work/calls.log"
else
  grep -E 'passed, [0-9]+ failed$' "$work/catalogues.log"
fi
tail -n 1 "$work/calls.log"
if ((failed)); then
  echo "tools/differential.sh: the build and the reference differ (seeds above)" >&2
  exit 1
fi
echo "tools/differential.sh: no difference from the reference"
