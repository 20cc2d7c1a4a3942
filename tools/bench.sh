#!/usr/bin/env bash
# Benchmark: catforge on generated catalogues of 10 000, 100 000 and
# 1 000 000 messages, side by side with the input/output floor of the same
# run (bench/floor.cpp) and, when installed, gencat and msgfmt on the same
# messages. Prints one table; see bench/RESULTS.md for a recorded one.
#
# Settings, all optional, from the environment:
#   BENCH_SIZES  message counts            (default "10000 100000 1000000")
#   BENCH_RUNS   timed runs per program    (default 5; the median is shown)
#   BENCH_SEED   generator seed            (default 1)
#   BENCH_BUILD  build directory           (default build/release, the release preset)
#   BENCH_WORK   scratch directory         (default build/bench; about 1.5 GB at 10^6)
#   BENCH_GENCAT_MAX  largest N for gencat (default 100000: its time grows with
#                the square of N, over a minute at 10^5, hours at 10^6)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

sizes=${BENCH_SIZES:-"10000 100000 1000000"}
runs=${BENCH_RUNS:-5}
seed=${BENCH_SEED:-1}
build=${BENCH_BUILD:-$root/build/release}
work=${BENCH_WORK:-$root/build/bench}
gencat_max=${BENCH_GENCAT_MAX:-100000}
export LC_ALL=C

bash tools/deps.sh build
if [[ $build == "$root/build/release" ]]; then
  cmake --preset release >/dev/null
else
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" \
  --target catforge catforge_bench_gen catforge_bench_floor catforge_bench_run >/dev/null

catforge=$build/catalogue/catforge
gen=$build/bench/catforge_bench_gen
floor=$build/bench/catforge_bench_floor
run=$build/bench/catforge_bench_run

# Peers, when present (msgfmt comes with the gettext package).
peers=()
command -v gencat >/dev/null && peers+=(gencat)
if ! command -v msgfmt >/dev/null && [[ $(id -u) -eq 0 ]]; then
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gettext; } \
    >/dev/null 2>&1 || true
fi
command -v msgfmt >/dev/null && peers+=(msgfmt)

mkdir -p "$work"

# timed PROGRAM_KIND N: one run in a fresh directory; sets seconds and kib.
timed() {
  local kind=$1 n=$2 dir=$work/$2/run
  rm -rf "$dir"
  mkdir -p "$dir"
  local cmd=()
  case $kind in
    catforge) ln "$work/$n/messages.gls" "$dir/" && cmd=("$catforge") ;;
    floor) ln "$work/$n/messages.gls" "$dir/" && cmd=("$floor" "$n" "$work/$n/lengths.bin") ;;
    gencat) ln "$work/$n/messages.msg" "$dir/" && cmd=(gencat messages.cat messages.msg) ;;
    msgfmt) ln "$work/$n/messages.po" "$dir/" && cmd=(msgfmt -o messages.mo messages.po) ;;
  esac
  local result status
  result=$(cd "$dir" && "$run" stdout.txt stderr.txt "${cmd[@]}")
  read -r seconds kib status _ <<<"$result"
  if [[ $status != 0 || -s $dir/stderr.txt ]]; then
    echo "tools/bench.sh: $kind on $n messages: exit status $status" >&2
    head -c 500 "$dir/stderr.txt" >&2
    exit 1
  fi
  if [[ $kind == catforge ]] && grep -q ' from USER\.' "$dir/stdout.txt"; then
    echo "tools/bench.sh: the generated catalogue of $n messages drew diagnostics" >&2
    exit 1
  fi
}

# med "v1 v2 ...": the median of the values.
med() {
  tr ' ' '\n' <<<"${1% }" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

rows=()
for n in $sizes; do
  echo "N = $n: generating, then $runs runs of each program" >&2
  mkdir -p "$work/$n"
  "$gen" "$n" "$seed" "$work/$n"
  bytes=$(stat -c %s "$work/$n/messages.gls")

  # An untimed run of catforge gives the output line lengths for the floor.
  timed catforge "$n"
  listed=$(grep -c '^ \*\*\* WARNING  ERROR [0-9]* from CATFORGE\.' "$work/$n/run/stdout.txt" || true)
  if [[ $listed != "$n" ]]; then
    echo "tools/bench.sh: catforge listed $listed of $n messages" >&2
    exit 1
  fi
  "$floor" --lengths "$work/$n/run/stdout.txt" "$work/$n/lengths.bin"

  kinds=(floor catforge)
  for p in "${peers[@]}"; do
    [[ $p == gencat && $n -gt $gencat_max ]] || kinds+=("$p")
  done
  declare -A t=() m=() last=()
  ratios=""
  for ((i = 1; i <= runs; i++)); do
    for kind in "${kinds[@]}"; do
      timed "$kind" "$n"
      t[$kind]+="$seconds "
      m[$kind]+="$kib "
      last[$kind]=$seconds
    done
    # The floor and catforge run back to back, so their ratio shares the machine's moment.
    ratios+="$(awk -v c="${last[catforge]}" -v f="${last[floor]}" 'BEGIN { print c / f }') "
  done
  rm -rf "${work:?}/$n"  # the 10^6 files take 1.5 GB

  tc=$(med "${t[catforge]}")
  tf=$(med "${t[floor]}")
  ratio=$(med "$ratios")
  mc=$(tr ' ' '\n' <<<"${m[catforge]% }" | sort -n | tail -n 1)
  peer_cols=""
  for p in gencat msgfmt; do
    if [[ -n ${t[$p]:-} ]]; then
      peer_cols+=$(printf ' %9.3f' "$(med "${t[$p]}")")
    else
      peer_cols+=$(printf ' %9s' "-")
    fi
  done
  rows+=("$(awk -v n="$n" -v b="$bytes" -v tc="$tc" -v tf="$tf" -v mc="$mc" -v r="$ratio" \
    -v p="$peer_cols" 'BEGIN {
    printf "%9d %9.1f %9.3f %11.0f %8.1f %9.2f %9.3f %6.2f%s\n",
      n, b / 1e6, tc, n / tc, b / 1e6 / tc, mc / 1024, tf, r, p }')")
  unset t m last
done

echo
echo "catforge benchmark, $(date -u +%Y-%m-%d), $(nproc) cores, median of $runs runs, seed $seed"
echo
printf '%9s %9s %9s %11s %8s %9s %9s %6s %9s %9s\n' \
  "messages" "input MB" "catforge" "messages/s" "in MB/s" "peak MiB" "floor" "ratio" "gencat" "msgfmt"
for r in "${rows[@]}"; do echo "$r"; done
echo
echo "Times in seconds (wall). catforge's output goes to a file on disk; every run starts in a fresh"
echo "directory without messages.daf. Peak MiB is catforge's largest resident set over the runs."
echo "ratio: the median over the runs of catforge / floor, each pair run back to back; the floor"
echo "makes the same system calls as catforge and nothing else."
echo "gencat and msgfmt compile the same texts and do less work: no listing, no record read-back."
echo "A dash: not installed, or (gencat) above BENCH_GENCAT_MAX = $gencat_max messages."
