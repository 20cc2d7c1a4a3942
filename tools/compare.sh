#!/usr/bin/env bash
# Compares the working tree's program with the one an earlier commit builds,
# byte for byte: standard output (banner time masked), standard error, exit
# status and messages.daf of the argument-free run, and what --check reports,
# over every fixture, the sample, generated catalogues of 1 to 20 000
# messages and seeded broken copies of them, some over an earlier file.
#   tools/compare.sh REV [BROKEN_COPIES]      (default 400 copies)
# Every change made for speed runs it against the commit before it.
# KEEP=1 keeps the folder of every differing input; PRESET=plain compares
# the build of that preset (the plain byte kernels) instead of release.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if (($# < 1)); then
  echo "usage: tools/compare.sh REV [BROKEN_COPIES]" >&2
  exit 64
fi
rev=$1
copies=${2:-400}
old_commit=$(git rev-parse --verify "$rev^{commit}") || {
  echo "tools/compare.sh: no such commit: $rev" >&2
  exit 64
}

bash tools/deps.sh differential
jobs=$(nproc)
work=$(mktemp -d -t catforge-compare.XXXXXX)
cleanup() {
  git worktree remove --force "$work/old" >/dev/null 2>&1 || true
  if [[ ${KEEP:-0} != 1 ]]; then rm -rf "$work"; fi
}
trap cleanup EXIT

echo "compare: building the working tree and $rev (${old_commit:0:12})"
preset=${PRESET:-release}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --parallel "$jobs" --target catforge catforge_bench_gen >/dev/null
new=$root/build/$preset/catalogue/catforge
gen=$root/build/$preset/bench/catforge_bench_gen
git worktree add --detach "$work/old" "$old_commit" >/dev/null 2>&1
cmake -S "$work/old" -B "$work/old-build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/old-build" --parallel "$jobs" --target catforge >/dev/null
old=$work/old-build/catalogue/catforge

# The inputs: one folder each, messages.gls and perhaps an earlier messages.daf.
inputs=$work/inputs
mkdir -p "$inputs"
k=0
add_input() {  # add_input CATALOGUE [EARLIER_FILE]
  k=$((k + 1))
  mkdir -p "$inputs/$k"
  [[ -f $1 ]] && cp "$1" "$inputs/$k/messages.gls"
  if [[ -n ${2:-} && -f $2 ]]; then cp "$2" "$inputs/$k/messages.daf"; fi
}
for case_dir in tests/conformance/*/ tests/cases/*/; do
  add_input "$case_dir/messages.gls" "$case_dir/initial.daf"
done
add_input examples/messages.gls
sources=("$root/examples/messages.gls" tests/conformance/*/messages.gls tests/cases/*/messages.gls)
for n in 1 20 1000 20000; do
  for seed in 1 2 3; do
    mkdir -p "$work/gen-$n-$seed"
    "$gen" "$n" "$seed" "$work/gen-$n-$seed" >/dev/null
    add_input "$work/gen-$n-$seed/messages.gls"
    ((n <= 1000)) && sources+=("$work/gen-$n-$seed/messages.gls")
  done
done
# An earlier file for a third of the broken copies: another source compiled.
mkdir -p "$work/earlier"
cp "$root/examples/messages.gls" "$work/earlier/messages.gls"
(cd "$work/earlier" && CATFORGE_NO_SYNC=1 "$new" >/dev/null 2>&1) || true
for ((s = 1; s <= copies; s++)); do
  source=${sources[$((s % ${#sources[@]}))]}
  python3 tools/mutate_catalogue.py "$s" "$source" "$work/broken.gls"
  if ((s % 3 == 0)); then add_input "$work/broken.gls" "$work/earlier/messages.daf"; else
    add_input "$work/broken.gls"; fi
done

# One input through both programs, in compile and in check mode.
cat >"$work/one.sh" <<'ONE'
set -u
dir=$1 old=$2 new=$3
mask() { sed -E 's/^( ccyymmdd = )[0-9]{8}( hhmmss\.sss = )[0-9]{6}\.[0-9]{3}/\1########\2######.###/' "$1"; }
for side in old new; do
  run=$dir/$side
  mkdir -p "$run"
  cp "$dir"/messages.* "$run/" 2>/dev/null
  binary=$old; [[ $side == new ]] && binary=$new
  (cd "$run" && CATFORGE_NO_SYNC=1 timeout 60 "$binary" </dev/null >stdout.raw 2>stderr; echo $? >status)
  mask "$run/stdout.raw" >"$run/stdout"
  if [[ -f $dir/messages.gls ]]; then
    (cd "$run" && timeout 60 "$binary" --check messages.gls </dev/null >check.stdout 2>check.stderr
      echo $? >check.status)
  fi
done
what=""
for f in stdout stderr status messages.daf messages.gls check.stdout check.stderr check.status; do
  if [[ -e $dir/old/$f || -e $dir/new/$f ]]; then
    cmp -s "$dir/old/$f" "$dir/new/$f" || what="$what $f"
  fi
done
if [[ -n $what ]]; then echo "input ${dir##*/} differs:$what"; exit 1; fi
rm -rf "$dir/old" "$dir/new"
ONE

echo "compare: $k inputs, each compiled and checked by both programs"
status=0
find "$inputs" -mindepth 1 -maxdepth 1 -type d | sort -V |
  xargs -P "$jobs" -I{} bash "$work/one.sh" {} "$old" "$new" >"$work/report" || status=1
if ((status)); then
  sort -V "$work/report"
  echo "compare: $(wc -l <"$work/report") of $k inputs differ from $rev" >&2
  [[ ${KEEP:-0} == 1 ]] && echo "compare: kept in $inputs" >&2
  exit 1
fi
echo "compare: all $k inputs the same as $rev"
