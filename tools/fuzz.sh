#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang++ (ASan and UBSan on) and
# runs all three side by side for the given number of seconds each.
#   tools/fuzz.sh [SECONDS]     (default 60)
# The exit status is non-zero when a harness crashed, hung, leaked or failed
# one of its checks; the input that did it is kept in build/fuzz/findings/.
# CATFORGE_FUZZ_BUILD names another build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: tools/fuzz.sh [SECONDS]" >&2
  exit 2
fi
build=${CATFORGE_FUZZ_BUILD:-$root/build/fuzz}
harnesses=(fuzz_catalogue fuzz_freeform fuzz_message)

bash tools/deps.sh fuzz

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --parallel "$(nproc)"

bash fuzz/make_corpus.sh "$build/seeds"
mkdir -p "$build/logs"
pids=()
for h in "${harnesses[@]}"; do
  name=${h#fuzz_}
  mkdir -p "$build/corpus/$name" "$build/findings/$name"
  "$build/$h" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -dict="$root/fuzz/$name.dict" -artifact_prefix="$build/findings/$name/" -print_final_stats=1 \
    "$build/corpus/$name" "$build/seeds/$name" >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!harnesses[@]}"; do
  h=${harnesses[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log=$build/logs/${h#fuzz_}.log
  summary=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  echo "$h: exit $status  ${summary:-(no final statistics)}"
  if ((status != 0)); then
    failed+=("$h")
    echo "--- $log (end):"
    tail -n 40 "$log"
  fi
done

if ((${#failed[@]})); then
  echo "tools/fuzz.sh: findings in ${failed[*]}; inputs in $build/findings/" >&2
  exit 1
fi
echo "tools/fuzz.sh: no findings in ${seconds}s per harness"
