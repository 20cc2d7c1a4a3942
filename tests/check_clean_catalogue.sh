#!/usr/bin/env bash
# A catalogue that must be clean (the shipped sample, the benchmark's
# generated ones): it must compile without a single diagnostic, list every
# message once in order with all drop-in keys filled, and produce one record
# per message plus the header.
#   check_clean_catalogue.sh CATFORGE CATALOGUE SCRATCH_DIR
set -uo pipefail
# shellcheck source=tests/support/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/support/lib.sh"

binary=$(realpath "$1")
catalogue=$(realpath "$2")
scratch=$3

fresh_dir "$scratch"
cp "$catalogue" "$scratch/messages.gls"
status=0
(cd "$scratch" && "$binary" </dev/null >stdout.txt 2>stderr.txt) || status=$?

((status == 0)) || fail "exit status $status, expected 0"
[[ ! -s $scratch/stderr.txt ]] || fail "standard error is not empty: $(head -c 300 "$scratch/stderr.txt")"

if grep -q ' from USER\.' "$scratch/stdout.txt"; then
  fail "the catalogue drew diagnostics:"
  grep -A 2 ' from USER\.' "$scratch/stdout.txt" | head -n 30
fi

count=$(grep -c -i '^ *message_number *=' "$scratch/messages.gls")
listed=$(sed -n 's/^ \*\*\* WARNING  ERROR \([0-9]*\) from CATFORGE\..*/\1/p' "$scratch/stdout.txt" | tr '\n' ' ')
wanted=$(seq -s ' ' 1 "$count")' '
[[ $listed == "$wanted" ]] || fail "listed messages [$listed], expected 1 to $count in order"

if grep -q '%(' "$scratch/stdout.txt"; then
  fail "drop-in keys left unfilled in the listing:"
  grep '%(' "$scratch/stdout.txt" | head -n 10
fi

grep -q $'^  The maximum available is           64\r$' "$scratch/stdout.txt" ||
  fail "the statistics lines are missing"

size=$(stat -c %s "$scratch/messages.daf" 2>/dev/null || echo 0)
((size == (count + 1) * 1024)) || fail "messages.daf has $size bytes, expected $(((count + 1) * 1024))"

if ((failures)); then
  echo "$catalogue: $failures check(s) failed; files kept in $scratch"
  exit 1
fi
echo "$catalogue: $count messages, no diagnostics"
