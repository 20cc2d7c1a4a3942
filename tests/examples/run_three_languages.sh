#!/bin/bash
# Runs the example that issues the same messages in three languages on the
# message files built beside it, and holds its output to the expected bytes:
# status 0, nothing on standard error.
set -u
program=$1 directory=$2 expected=$3 work=$4
mkdir -p "$work"
# The environment's languages must not matter: the program chooses per call.
LANGUAGE=fr LC_ALL=fr_FR.UTF-8 "$program" "$directory" >"$work/stdout" 2>"$work/stderr"
status=$?
failed=0
if [ "$status" -ne 0 ]; then
  echo "exit status $status, expected 0"
  failed=1
fi
if [ -s "$work/stderr" ]; then
  echo "standard error is not empty:"
  cat "$work/stderr"
  failed=1
fi
if ! cmp -s "$expected" "$work/stdout"; then
  echo "standard output differs from $expected:"
  diff <(od -c "$expected") <(od -c "$work/stdout") | head -40
  failed=1
fi
exit "$failed"
