#!/usr/bin/env bash
# What replacing the message file costs: catforge into an empty directory and
# over an earlier message file (that of the same catalogue), with the flushes
# and with CATFORGE_NO_SYNC=1, beside an earlier build that updates the file
# in place (BENCH_BASE, optional). Every run is pinned to one core, starts
# after a `sync`, and its output goes to files on disk; medians are shown.
#
# Settings, all optional, from the environment:
#   BENCH_SIZES  message counts            (default "100000 1000000")
#   BENCH_RUNS   timed runs per kind       (default 3)
#   BENCH_BASE   catforge binary that updates in place, to compare with
#   BENCH_CPU    core to pin to            (default the last one)
#   BENCH_BUILD  build directory           (default build/release)
#   BENCH_WORK   scratch directory         (default build/bench-replace; 2 GB at 10^6)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

sizes=${BENCH_SIZES:-"100000 1000000"}
runs=${BENCH_RUNS:-3}
base=${BENCH_BASE:-}
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
build=${BENCH_BUILD:-$root/build/release}
work=${BENCH_WORK:-$root/build/bench-replace}
export LC_ALL=C

cmake --build "$build" --target catforge catforge_bench_gen catforge_bench_run >/dev/null
catforge=$build/catalogue/catforge
gen=$build/bench/catforge_bench_gen
runner=$build/bench/catforge_bench_run

med() {
  tr ' ' '\n' <<<"${1% }" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# timed KIND N: one run of KIND (base|sync|nosync) over an earlier file or
# none (WHERE: empty|earlier); sets seconds.
timed() {
  local kind=$1 where=$2 n=$3 dir=$work/$n/run
  rm -rf "$dir"
  mkdir -p "$dir"
  ln "$work/$n/messages.gls" "$dir/"
  [[ $where == earlier ]] && cp "$work/$n/earlier.daf" "$dir/messages.daf"
  local program=$catforge envs=()
  [[ $kind == base ]] && program=$base
  [[ $kind == nosync ]] && envs=(CATFORGE_NO_SYNC=1)
  sync
  local result status
  result=$(cd "$dir" && env "${envs[@]}" taskset -c "$cpu" "$runner" stdout.txt stderr.txt "$program")
  read -r seconds _ status _ <<<"$result"
  if [[ $status != 0 || -s $dir/stderr.txt ]]; then
    echo "tools/bench_replace.sh: $kind $where at $n: exit status $status" >&2
    exit 1
  fi
}

kinds=(sync nosync)
[[ -n $base ]] && kinds=(base "${kinds[@]}")
rows=()
for n in $sizes; do
  echo "N = $n: generating, then $runs runs of each kind" >&2
  mkdir -p "$work/$n"
  "$gen" "$n" 1 "$work/$n"
  timed nosync empty "$n"
  cp "$work/$n/run/messages.daf" "$work/$n/earlier.daf"
  declare -A t=()
  for ((i = 1; i <= runs; i++)); do
    for where in empty earlier; do
      for kind in "${kinds[@]}"; do
        timed "$kind" "$where" "$n"
        t[$kind.$where]+="$seconds "
      done
    done
  done
  for where in empty earlier; do
    row=$(printf '%9d %-8s' "$n" "$where")
    for kind in base sync nosync; do
      if [[ -n ${t[$kind.$where]:-} ]]; then
        row+=$(printf ' %9.3f' "$(med "${t[$kind.$where]}")")
      else
        row+=$(printf ' %9s' -)
      fi
    done
    rows+=("$row")
  done
  unset t
  rm -rf "${work:?}/$n"
done

echo
echo "message file replacement, $(date -u +%Y-%m-%d), pinned to core $cpu, median of $runs runs"
echo
printf '%9s %-8s %9s %9s %9s\n' messages before "in place" replaced "no sync"
for r in "${rows[@]}"; do echo "$r"; done
echo
echo "Wall seconds. before: empty = no messages.daf before the run; earlier = the file of the"
echo "same catalogue. in place: BENCH_BASE, an earlier build that updates in place; replaced:"
echo "this build (copy, fdatasync, rename, directory fsync); no sync: with CATFORGE_NO_SYNC=1."
