#!/usr/bin/env bash
# The benchmark's smoke run: a generated catalogue of 10 000 messages must
# compile without a single diagnostic and list every message once, in order.
#   smoke.sh CATFORGE GENERATOR SCRATCH_DIR [N]
set -uo pipefail

binary=$(realpath "$1")
generator=$(realpath "$2")
scratch=$3
count=${4:-10000}
export LC_ALL=C

rm -rf "$scratch"
mkdir -p "$scratch"
"$generator" "$count" 1 "$scratch" || { echo "FAIL: the generator failed"; exit 1; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

long=$(awk 'length($0) > 132' "$scratch/messages.gls" | head -n 3)
[[ -z $long ]] || fail "catalogue lines longer than 132 columns: $long"

status=0
(cd "$scratch" && "$binary" </dev/null >stdout.txt 2>stderr.txt) || status=$?
((status == 0)) || fail "exit status $status, expected 0"
[[ ! -s $scratch/stderr.txt ]] || fail "standard error is not empty: $(head -c 300 "$scratch/stderr.txt")"

if grep -q ' from USER\.' "$scratch/stdout.txt"; then
  fail "the catalogue drew diagnostics:"
  grep -A 2 ' from USER\.' "$scratch/stdout.txt" | head -n 20
fi

listed=$(sed -n 's/^ \*\*\* WARNING  ERROR \([0-9]*\) from CATFORGE\..*/\1/p' "$scratch/stdout.txt")
wanted=$(seq 1 "$count")
[[ $listed == "$wanted" ]] ||
  fail "listed $(printf '%s\n' "$listed" | grep -c .) messages, expected 1 to $count in order"

if grep -q '%(' "$scratch/stdout.txt"; then
  fail "drop-in keys left unfilled in the listing:"
  grep '%(' "$scratch/stdout.txt" | head -n 5
fi

size=$(stat -c %s "$scratch/messages.daf" 2>/dev/null || echo 0)
((size == (count + 1) * 1024)) || fail "messages.daf has $size bytes, expected $(((count + 1) * 1024))"

if ((failures)); then
  echo "bench smoke: $failures check(s) failed; files kept in $scratch"
  exit 1
fi
echo "bench smoke: $count messages, no diagnostics"
rm -rf "$scratch"
