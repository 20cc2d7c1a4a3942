#!/usr/bin/env bash
# Benchmark: catforge on generated catalogues of 10 000, 100 000 and
# 1 000 000 messages, in pinned back-to-back rounds with the two input/output
# floors of the same run (bench/floor.cpp: the bulk floor, the bound, and the
# floor of one call a line and a record), into an empty directory and over an
# earlier message file, with the flushes and with CATFORGE_NO_SYNC=1; msgfmt
# and gencat, when installed, on the same messages. Prints one table; see
# bench/RESULTS.md for a recorded one.
#
# Every timed run starts in a fresh directory (the earlier file copied in
# when there is one), after a `sync`, with its input (and earlier file) just
# read into the page cache, pinned to one core, with standard output and
# standard error going to files on disk. The floor and catforge run back to
# back as a pair, in alternating order, so that both see the machine of the
# same moment; the ratio and the excess are taken per pair, and their median
# and quartiles over the pairs are shown.
#
# Settings, all optional, from the environment:
#   BENCH_SIZES  message counts              (default "10000 100000 1000000")
#   BENCH_PAIRS  floor/catforge pairs per row (default 11)
#   BENCH_CASES  rows per size: BEFORE:SYNC pairs, BEFORE empty|earlier, SYNC
#                sync|nosync (default "empty:sync earlier:sync empty:nosync earlier:nosync")
#   BENCH_PEERS  peers to run                (default those installed of gencat, msgfmt)
#   BENCH_PEER_RUNS    timed runs of msgfmt and gencat per BEFORE (default 3)
#   BENCH_GENCAT_RUNS  timed runs of gencat per BEFORE (default 1: two minutes at 10^5)
#   BENCH_GENCAT_MAX   largest N for gencat (default 100000: its time grows
#                with the square of N, hours at 10^6)
#   BENCH_CPU    core to pin every timed run to (default the last one; keep
#                builds and other work off it)
#   BENCH_SEED   generator seed              (default 1)
#   BENCH_BUILD  build directory             (default build/release, the release preset)
#   BENCH_CATFORGE  catforge binary to time   (default the one of BENCH_BUILD; for an
#                earlier build, against the same floor)
#   BENCH_WORK   scratch directory           (default build/bench; 2.5 GB at 10^6)
#   BENCH_PARTS  what to measure: compiler, runtime or both (default "compiler runtime");
#                runtime: the library issuing message 1 of examples/messages.gls by number
#                against the C library's gettext() on a .mo of the same text
#                (bench/runtime.cpp), BENCH_PAIRS rounds of BENCH_RUNTIME_CALLS calls
#                (default 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

sizes=${BENCH_SIZES:-"10000 100000 1000000"}
pairs=${BENCH_PAIRS:-11}
cases=${BENCH_CASES:-"empty:sync earlier:sync empty:nosync earlier:nosync"}
peer_runs=${BENCH_PEER_RUNS:-3}
gencat_runs=${BENCH_GENCAT_RUNS:-1}
gencat_max=${BENCH_GENCAT_MAX:-100000}
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
seed=${BENCH_SEED:-1}
build=${BENCH_BUILD:-$root/build/release}
work=${BENCH_WORK:-$root/build/bench}
parts=${BENCH_PARTS:-"compiler runtime"}
runtime_calls=${BENCH_RUNTIME_CALLS:-100000}
export LC_ALL=C

bash tools/deps.sh bench
if [[ $build == "$root/build/release" ]]; then
  cmake --preset release >/dev/null
else
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" \
  --target catforge catforge_bench_gen catforge_bench_floor catforge_bench_run \
  catforge_bench_runtime >/dev/null

catforge=${BENCH_CATFORGE:-$build/catalogue/catforge}
gen=$build/bench/catforge_bench_gen
floor=$build/bench/catforge_bench_floor
runner=$build/bench/catforge_bench_run

# The runtime pairs: catforge by number (silent, to a handler, printed to a
# file and to a pipe) against gettext()'s lookup and lookup + printf, with
# the system calls a call of each case.
runtime_part() {
  local dir=$work/runtime
  rm -rf "$dir"
  mkdir -p "$dir/locale/xx/LC_MESSAGES"
  (cd "$dir" && "$build/catalogue/catforge" "$root/examples/messages.gls" >listing.txt)
  printf 'msgid "1\\n"\nmsgstr "%s\\n"\n' \
    'The order of the matrix must be positive while N = %d is given.' >"$dir/messages.po"
  msgfmt -o "$dir/locale/xx/LC_MESSAGES/catforge_bench.mo" "$dir/messages.po"
  local run=("$build/bench/catforge_bench_runtime" "$dir/messages.daf" "$dir/locale" "$dir")
  echo "runtime: $pairs rounds of $runtime_calls calls, pinned to core $cpu" >&2
  local table
  table=$(taskset -c "$cpu" "${run[@]}" "$pairs" "$runtime_calls")
  local case_calls=""
  if [[ $counter != none ]]; then
    local c base count
    for c in none silent handler printed buffered one_write silent_threads lookup lookup_printf; do
      if [[ $counter == perf ]]; then
        perf stat -x, -e raw_syscalls:sys_enter -o "$dir/calls.txt" "${run[@]}" --calls "$c" >/dev/null
        count=$(awk -F, '/raw_syscalls:sys_enter/ { print $1 }' "$dir/calls.txt")
      else
        strace -f -c -o "$dir/calls.txt" "${run[@]}" --calls "$c" >/dev/null
        count=$(awk '$NF == "total" { print $(NF - 2) }' "$dir/calls.txt")
      fi
      if [[ $c == none ]]; then
        base=$count
      else
        local made=100000
        [[ $c == silent_threads ]] && made=800000
        case_calls+=$(awk -v c="$count" -v b="$base" -v name="$c" -v n="$made" \
          'BEGIN { printf "%s %.3f  ", name, (c - b) / n }')
      fi
    done
  fi
  echo
  echo "catforge runtime benchmark, $(date -u '+%Y-%m-%d %H:%M') UTC, $pairs rounds of $runtime_calls calls, pinned to core $cpu"
  echo "load average $(cut -d' ' -f1-3 /proc/loadavg); message 1, one integer value, DGESV pushed, type 6"
  echo
  echo "$table"
  echo
  echo "Nanoseconds a call: median, first and third quartile over the rounds; ratio = catforge / peer"
  echo "per round (the two back to back, the order turning). goal: the ratio to stay at or below."
  echo "peer: gettext() of the C library on a .mo made by msgfmt; lookup+printf prints the same text."
  echo "buffered: printed with set_print_buffering(true), through the program's stdout stream."
  echo "one write: the bytes of the printed message in one write(2) a call, the floor of a message"
  echo "that has gone out whole when its call returns."
  echo "8 thr.: eight threads at once on any core (not pinned), each making the calls; the time"
  echo "is the wall time over the calls of one thread (the threads' start included)."
  [[ -n $case_calls ]] && echo "system calls a call (counted by $counter): $case_calls"
  return 0
}

if [[ " $parts " != *" compiler "* ]]; then
  bash tools/deps.sh bench >/dev/null
  counter=none
  if command -v perf >/dev/null &&
    perf stat -x, -e raw_syscalls:sys_enter -o /dev/null true >/dev/null 2>&1; then
    counter=perf
  elif command -v strace >/dev/null; then
    counter=strace
  fi
  runtime_part
  exit 0
fi

# Peers, when present (msgfmt comes with the gettext package).
peers=()
command -v gencat >/dev/null && peers+=(gencat)
command -v msgfmt >/dev/null && peers+=(msgfmt)
if [[ -n ${BENCH_PEERS+set} ]]; then read -r -a peers <<<"$BENCH_PEERS"; fi

# System calls are counted in the kernel when perf may read its tracepoint,
# by strace otherwise.
counter=none
if command -v perf >/dev/null &&
  perf stat -x, -e raw_syscalls:sys_enter -o /dev/null true >/dev/null 2>&1; then
  counter=perf
elif command -v strace >/dev/null; then
  counter=strace
fi

mkdir -p "$work"
started=$(date -u '+%Y-%m-%d %H:%M')
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# The program line of KIND (catforge, floor, bulk, gencat, msgfmt) for N messages.
command_of() {
  local kind=$1 n=$2
  case $kind in
    catforge) cmd=("$catforge") ;;
    floor) cmd=("$floor" "$n" "$work/$n/lengths.bin") ;;
    bulk) cmd=("$floor" --bulk "$n" "$work/$n/lengths.bin") ;;
    gencat) cmd=(gencat messages.cat messages.msg) ;;
    msgfmt) cmd=(msgfmt -o messages.mo messages.po) ;;
  esac
}

# prepare KIND N BEFORE: a fresh run directory with the input and, over an
# earlier file, a copy of it; both read into the cache, everything on disk.
prepare() {
  local kind=$1 n=$2 before=$3 dir=$work/$2/run
  rm -rf "$dir"
  mkdir -p "$dir"
  local input=messages.gls output=messages.daf
  case $kind in
    gencat) input=messages.msg output=messages.cat ;;
    msgfmt) input=messages.po output=messages.mo ;;
  esac
  ln "$work/$n/$input" "$dir/"
  [[ $before == earlier ]] && cp "$work/$n/earlier.$output" "$dir/$output"
  sync
  cat "$dir/$input" >/dev/null
  [[ $before == earlier ]] && cat "$dir/$output" >/dev/null
  return 0
}

# timed KIND N BEFORE SYNC: one pinned run; sets seconds and kib.
timed() {
  local kind=$1 n=$2 before=$3 sync_mode=$4 dir=$work/$2/run
  prepare "$kind" "$n" "$before"
  local cmd envs=()
  command_of "$kind" "$n"
  [[ $sync_mode == nosync ]] && envs=(CATFORGE_NO_SYNC=1)
  local result status
  result=$(cd "$dir" && env "${envs[@]}" taskset -c "$cpu" "$runner" stdout.txt stderr.txt "${cmd[@]}")
  read -r seconds kib status _ <<<"$result"
  if [[ $status != 0 || -s $dir/stderr.txt ]]; then
    echo "tools/bench.sh: $kind on $n messages ($before, $sync_mode): exit status $status" >&2
    head -c 500 "$dir/stderr.txt" >&2
    exit 1
  fi
  if [[ $kind == catforge ]] && grep -q ' from USER\.' "$dir/stdout.txt"; then
    echo "tools/bench.sh: the generated catalogue of $n messages drew diagnostics" >&2
    exit 1
  fi
}

# calls KIND N BEFORE SYNC: the system calls of one (untimed) run per message.
calls() {
  local kind=$1 n=$2 before=$3 sync_mode=$4 dir=$work/$2/run count
  if [[ $counter == none ]]; then
    echo "-"
    return
  fi
  prepare "$kind" "$n" "$before"
  local cmd envs=()
  command_of "$kind" "$n"
  [[ $sync_mode == nosync ]] && envs=(CATFORGE_NO_SYNC=1)
  if [[ $counter == perf ]]; then
    (cd "$dir" && env "${envs[@]}" perf stat -x, -e raw_syscalls:sys_enter -o ../calls.txt \
      "${cmd[@]}" >stdout.txt 2>stderr.txt </dev/null)
    count=$(awk -F, '/raw_syscalls:sys_enter/ { print $1 }' "$work/$n/calls.txt")
  else
    (cd "$dir" && env "${envs[@]}" strace -f -c -o ../calls.txt \
      "${cmd[@]}" >stdout.txt 2>stderr.txt </dev/null)
    count=$(awk '$NF == "total" { print $(NF - 2) }' "$work/$n/calls.txt")
  fi
  awk -v c="$count" -v n="$n" 'BEGIN { printf "%.2f", c / n }'
}

# stats "v1 v2 ...": the median, first and third quartile of the values.
stats() {
  tr ' ' '\n' <<<"${1% }" | sort -g | awk '
    { v[NR] = $1 }
    function q(p,   h, l) { h = (NR - 1) * p + 1; l = int(h); return v[l] + (h - l) * (v[l + 1] - v[l]) }
    END { v[NR + 1] = v[NR]; print q(0.5), q(0.25), q(0.75) }'
}

rows=()
points=()
growth_c=()
growth_f=()
for n in $sizes; do
  echo "N = $n: generating, then $pairs pairs per row" >&2
  mkdir -p "$work/$n"
  "$gen" "$n" "$seed" "$work/$n"
  bytes=$(stat -c %s "$work/$n/messages.gls")

  # An untimed run of catforge gives the output line lengths for the floor
  # and the earlier file.
  timed catforge "$n" empty nosync
  listed=$(grep -c '^ \*\*\* WARNING  ERROR [0-9]* from CATFORGE\.' "$work/$n/run/stdout.txt" || true)
  if [[ $listed != "$n" ]]; then
    echo "tools/bench.sh: catforge listed $listed of $n messages" >&2
    exit 1
  fi
  "$floor" --lengths "$work/$n/run/stdout.txt" "$work/$n/lengths.bin"
  cp "$work/$n/run/messages.daf" "$work/$n/earlier.messages.daf"

  # The peers, into an empty directory (whose output is the earlier file)
  # and over it; CATFORGE_NO_SYNC means nothing to them.
  declare -A peer_time=()
  for p in "${peers[@]}"; do
    [[ $p == gencat && $n -gt $gencat_max ]] && continue
    runs=$peer_runs
    [[ $p == gencat ]] && runs=$gencat_runs
    out=messages.mo
    [[ $p == gencat ]] && out=messages.cat
    for before in empty earlier; do
      times=""
      for ((i = 1; i <= runs; i++)); do
        timed "$p" "$n" "$before" sync
        times+="$seconds "
        [[ $before == empty && $i == 1 ]] && cp "$work/$n/run/$out" "$work/$n/earlier.$out"
      done
      read -r m _ <<<"$(stats "$times")"
      peer_time[$p.$before]=$(printf '%.3f' "$m")
    done
  done

  for c in $cases; do
    before=${c%%:*}
    sync_mode=${c##*:}
    echo "  $before, $sync_mode" >&2
    ratios="" excess="" tcs="" tfs="" tbs="" peak=0
    for ((i = 1; i <= pairs; i++)); do
      # The bulk floor, the bound, beside catforge; the per-call floor in the
      # same round. The order turns, so that none always runs first.
      case $((i % 3)) in
        1) order=(bulk catforge floor) ;;
        2) order=(catforge floor bulk) ;;
        0) order=(floor bulk catforge) ;;
      esac
      for kind in "${order[@]}"; do
        timed "$kind" "$n" "$before" "$sync_mode"
        case $kind in
          floor) tf=$seconds ;;
          bulk) tb=$seconds ;;
          catforge)
            tc=$seconds
            ((kib > peak)) && peak=$kib
            ;;
        esac
      done
      ratios+="$(awk -v c="$tc" -v f="$tb" 'BEGIN { print c / f }') "
      excess+="$(awk -v c="$tc" -v f="$tb" -v n="$n" 'BEGIN { print (c - f) / n * 1e6 }') "
      tcs+="$tc "
      tfs+="$tf "
      tbs+="$tb "
    done
    read -r rm rq1 rq3 <<<"$(stats "$ratios")"
    read -r em eq1 eq3 <<<"$(stats "$excess")"
    read -r cm _ <<<"$(stats "$tcs")"
    read -r fm _ <<<"$(stats "$tfs")"
    read -r bm _ <<<"$(stats "$tbs")"
    points+=("$n $before $sync_mode $cm $bm $fm ${peer_time[msgfmt.$before]:-nan}")
    if [[ $c == empty:sync ]]; then
      growth_c+=("$n $cm")
      growth_f+=("$n $fm")
    fi
    calls_c=$(calls catforge "$n" "$before" "$sync_mode")
    calls_f=$(calls bulk "$n" "$before" "$sync_mode")
    peer_cols=""
    for p in msgfmt gencat; do
      peer_cols+=$(printf ' %8s' "${peer_time[$p.$before]:--}")
    done
    rows+=("$(printf '%8d %5.1f %-7s %-6s %7.3f %7.3f %8.3f %5.3f %5.3f-%5.3f %6.2f %5.2f-%5.2f %6s %6s %6.2f%s' \
      "$n" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$before" "$sync_mode" "$fm" "$bm" "$cm" "$rm" "$rq1" "$rq3" \
      "$em" "$eq1" "$eq3" "$calls_c" "$calls_f" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
      "$peer_cols")")
  done
  unset peer_time
  rm -rf "${work:?}/$n"  # the 10^6 files take 2.5 GB
done

fs=$(df -T "$work" | awk 'NR == 2 { print $2 }')
echo
echo "catforge benchmark, $started UTC, seed $seed, $pairs pairs per row, pinned to core $cpu"
echo "machine: $(nproc) cores ($(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)),"\
  "$(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo), $fs file system,"\
  "Linux $(uname -r), $(c++ --version | head -n 1)"
echo "load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg); calls counted by $counter"
echo
printf '%8s %5s %-7s %-6s %7s %7s %8s %17s %17s %13s %6s %8s %8s\n' \
  messages MB before flush floor bulk catforge "ratio (q1-q3)" "excess us/msg" "calls/msg c|b" \
  "MiB" msgfmt gencat
for r in "${rows[@]}"; do echo "$r"; done
echo
echo "Seconds (wall), medians over the rounds. floor: one call a line and a record; bulk: the"
echo "same bytes with few calls (records 64 to a write, 256 to a read, output in 64 KiB writes), the"
echo "bound. ratio = catforge / bulk and excess = (catforge - bulk) / messages, taken per round:"
echo "median, then first and third quartile. calls/msg: system calls per message of one run of"
echo "catforge (c) and of the bulk floor (b), counted. MiB: catforge's"
echo "peak resident set. before: empty = no messages.daf; earlier = that of the same catalogue."
echo "flush: sync = fdatasync and directory fsync; nosync = CATFORGE_NO_SYNC=1 (catforge and floor)."
echo "msgfmt and gencat (median of $peer_runs and $gencat_runs runs) write their own catalogue, with"
echo "no listing and no read-back; over an earlier file of their own; a dash: not installed or"
echo "(gencat) above BENCH_GENCAT_MAX = $gencat_max."
if ((${#growth_c[@]} >= 2)); then
  for ((i = 1; i < ${#growth_c[@]}; i++)); do
    read -r n0 c0 <<<"${growth_c[i - 1]}"
    read -r n1 c1 <<<"${growth_c[i]}"
    read -r _ f0 <<<"${growth_f[i - 1]}"
    read -r _ f1 <<<"${growth_f[i]}"
    awk -v n0="$n0" -v n1="$n1" -v c0="$c0" -v c1="$c1" -v f0="$f0" -v f1="$f1" 'BEGIN {
      printf "growth %d -> %d (empty, sync): catforge %.2f, floor %.2f\n", n0, n1, c1 / c0, f1 / f0 }'
  done
fi

# BENCH_PLOT=FILE.png: time against messages for catforge, both floors and
# msgfmt (empty directory, with the flushes), drawn by gnuplot.
if [[ -n ${BENCH_PLOT:-} ]]; then
  bash tools/deps.sh plot
  data=${BENCH_PLOT%.png}.dat
  {
    echo "# messages catforge bulk floor msgfmt (seconds, empty directory, with the flushes)"
    for p in "${points[@]}"; do
      read -r pn pbefore psync pc pb pf pm <<<"$p"
      [[ $pbefore == empty && $psync == sync ]] && echo "$pn $pc $pb $pf $pm"
    done
  } >"$data"
  gnuplot <<PLOT
set terminal pngcairo size 800,520 font "sans,11"
set output "$BENCH_PLOT"
set logscale xy
set xlabel "messages"
set ylabel "seconds (wall, median)"
set key top left
set grid
set title "catforge against its floors and msgfmt"
plot "$data" using 1:2 with linespoints lw 2 title "catforge", \
     "$data" using 1:3 with linespoints title "bulk floor (the bound)", \
     "$data" using 1:4 with linespoints title "floor: a call a line and a record", \
     "$data" using 1:5 with linespoints title "msgfmt"
PLOT
  echo "plot: $BENCH_PLOT (data: $data)"
fi

[[ " $parts " == *" runtime "* ]] && runtime_part
exit 0
