#!/usr/bin/env bash
# Runs one end-to-end case against the real program and compares everything
# it leaves behind, byte for byte.
#   run_case.sh CATFORGE CASE_DIR [SCRATCH_DIR]
# CASE_DIR holds messages.gls, expected.stdout and expected.status, and may
# hold expected.stderr, expected.daf and initial.daf (an earlier message file
# that the run starts from), or expected.no_daf (empty) where the run must leave
# no message file at all. A case without messages.gls runs without a
# catalogue and also checks that the run left an empty one behind.
# SCRATCH_DIR is emptied first; it is kept afterwards so that a failing case
# can be inspected.
set -uo pipefail
# shellcheck source=tests/support/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/support/lib.sh"

if (($# < 2)); then
  echo "usage: run_case.sh CATFORGE CASE_DIR [SCRATCH_DIR]" >&2
  exit 2
fi
binary=$(realpath "$1")
case_dir=$(realpath "$2")
scratch=${3:-}
temporary=no
if [[ -z $scratch ]]; then
  scratch=$(mktemp -d)
  temporary=yes
fi

fresh_dir "$scratch"
catalogue_given=no
if [[ -f $case_dir/messages.gls ]]; then
  cp "$case_dir/messages.gls" "$scratch/messages.gls"
  catalogue_given=yes
fi
if [[ -f $case_dir/initial.daf ]]; then
  cp "$case_dir/initial.daf" "$scratch/messages.daf"
fi

status=0
(cd "$scratch" && "$binary" </dev/null >stdout.raw 2>stderr.txt) || status=$?

mask_banner "$scratch/stdout.raw" >"$scratch/stdout.txt"

# Text comparisons are shown in cat -A form so that CR (^M) and line ends ($) are visible.
compare_text() {  # compare_text WHAT EXPECTED ACTUAL
  if ! cmp -s "$2" "$3"; then
    fail "$1 differs (- expected, + actual; ^M is CR, \$ is the line end)"
    diff -u --label expected --label actual <(cat -A "$2") <(cat -A "$3") | head -n 60
  fi
}

compare_text "standard output" "$case_dir/expected.stdout" "$scratch/stdout.txt"
if [[ -f $case_dir/expected.stderr ]]; then
  compare_text "standard error" "$case_dir/expected.stderr" "$scratch/stderr.txt"
fi

expected_status=$(tr -d '[:space:]' <"$case_dir/expected.status")
if [[ $status != "$expected_status" ]]; then
  fail "exit status $status, expected $expected_status"
fi

if [[ -f $case_dir/expected.daf ]]; then
  if [[ ! -f $scratch/messages.daf ]]; then
    fail "messages.daf was not written"
  elif ! cmp -s "$case_dir/expected.daf" "$scratch/messages.daf"; then
    fail "messages.daf differs: $(stat -c %s "$scratch/messages.daf") bytes," \
      "expected $(stat -c %s "$case_dir/expected.daf")"
    echo "first differing bytes (offset from 1, expected and actual in octal):"
    cmp -l "$case_dir/expected.daf" "$scratch/messages.daf" 2>&1 | head -n 20
  fi
fi

if [[ -f $case_dir/expected.no_daf && ( -e $scratch/messages.daf || -L $scratch/messages.daf ) ]]; then
  fail "messages.daf was left behind ($(stat -c %s "$scratch/messages.daf") bytes)"
fi
if compgen -G "$scratch/.messages.daf.*" >/dev/null; then
  fail "a temporary copy of messages.daf was left behind"
fi

if [[ $catalogue_given == no ]]; then
  if [[ ! -f $scratch/messages.gls ]]; then
    fail "messages.gls was not created"
  elif [[ -s $scratch/messages.gls ]]; then
    fail "messages.gls was created with $(stat -c %s "$scratch/messages.gls") bytes, expected 0"
  fi
fi

if ((failures)); then
  echo "case $(basename "$case_dir"): $failures check(s) failed; files kept in $scratch"
  exit 1
fi
echo "case $(basename "$case_dir"): passed"
if [[ $temporary == yes ]]; then
  rm -rf "$scratch"
fi
