#!/usr/bin/env bash
# One check fixture: catforge --check on its messages.gls must print exactly
# expected.stderr, nothing on standard output, exit with expected.status
# (and with 1 under --werror whenever it reports anything), and leave no file.
#   run_check_case.sh CATFORGE CASE_DIR SCRATCH_DIR
set -uo pipefail
# shellcheck source=tests/support/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
binary=$(realpath "$1")
case_dir=$(realpath "$2")
scratch=$3

fresh_dir "$scratch"
cp "$case_dir/messages.gls" "$scratch/"
# A case with a base.gls checks messages.gls as a translation of it.
base=()
if [[ -e $case_dir/base.gls ]]; then
  cp "$case_dir/base.gls" "$scratch/"
  base=(--base=base.gls)
fi

status=0
(cd "$scratch" && "$binary" --check "${base[@]}" messages.gls >stdout.txt 2>stderr.txt) || status=$?
expected_status=$(tr -d '[:space:]' <"$case_dir/expected.status")
[[ $status == "$expected_status" ]] || fail "exit status $status, expected $expected_status"
if ! cmp -s "$case_dir/expected.stderr" "$scratch/stderr.txt"; then
  fail "standard error differs (- expected, + actual)"
  diff -u --label expected --label actual "$case_dir/expected.stderr" "$scratch/stderr.txt"
fi
[[ ! -s $scratch/stdout.txt ]] || fail "standard output is not empty"

werror=0
(cd "$scratch" && "$binary" --check --werror "${base[@]}" messages.gls >/dev/null 2>&1) || werror=$?
expected_werror=0
[[ -s $case_dir/expected.stderr ]] && expected_werror=1
# A translation's check always closes with its count, and a note fails nothing.
if ((${#base[@]})); then
  expected_werror=0
  grep -q -E '^[^ ].*: (warning|error): ' "$case_dir/expected.stderr" && expected_werror=1
fi
[[ $werror == "$expected_werror" ]] || fail "with --werror: exit status $werror, expected $expected_werror"

left=$(cd "$scratch" && ls | grep -v -x -e messages.gls -e base.gls -e stdout.txt -e stderr.txt)
[[ -z $left ]] || fail "the check left files behind: $left"

if ((failures)); then
  echo "check case $(basename "$case_dir"): $failures failure(s); files kept in $scratch"
  exit 1
fi
echo "check case $(basename "$case_dir"): passed"
