# shellcheck shell=bash disable=SC2034
# Helpers shared by run_faults.sh, run_hostile.sh and run_replace.sh (sourced, not run).
# A case works in $work, a fresh directory that an unprivileged user may
# enter, with its own copy of the program, and records its checks; `finish`
# reports and removes $work when every check passed.

# shellcheck source=tests/support/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
skip_status=77
work=""
bin=""

# Stops with the usage line unless the script was given its number of arguments.
check_usage() {  # check_usage WANTED GIVEN USAGE
  if (($1 != $2)); then
    echo "usage: $3" >&2
    exit 2
  fi
}

setup() {  # setup CATFORGE CASE
  work=$(mktemp -d "${TMPDIR:-/tmp}/catforge-$2.XXXXXX")
  chmod 755 "$work"
  mkdir "$work/run"
  chmod 777 "$work/run"
  cp "$1" "$work/catforge"
  chmod 755 "$work/catforge"
  bin=$work/catforge
  run=$work/run
  case_name=$2
}

finish() {
  echo "exit status: ${status:-none}"
  if [[ -s $work/stderr.txt ]]; then echo "standard error: $(tr -d '\r' <"$work/stderr.txt")"; fi
  if ((failures)); then
    echo "case $case_name: $failures check(s) failed; files kept in $work"
    exit 1
  fi
  echo "case $case_name: passed"
  chmod -R u+rwX "$work" 2>/dev/null
  rm -rf "$work"
  exit 0
}

skip() {
  echo "case $case_name: skipped: $*"
  chmod -R u+rwX "$work" 2>/dev/null
  rm -rf "$work"
  exit "$skip_status"
}

# How to run a command as an unprivileged user: as root, the user nobody; as
# anyone else, that user already is one.
unprivileged=()
find_unprivileged() {
  if [[ $(id -u) -ne 0 ]]; then
    unprivileged=()
  elif command -v setpriv >/dev/null 2>&1 &&
    setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    unprivileged=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  else
    skip "running as root, and setpriv cannot switch to an unprivileged user"
  fi
}

# Runs the program in $run with a time limit; leaves $status, and the output in
# $work/stdout.raw (or FILE) and $work/stderr.txt. Words before `--` are a
# command to run it under (the unprivileged runner).
run_catforge() {  # run_catforge [--stdout FILE] [PREFIX... --]
  local prefix=() out=$work/stdout.raw
  if [[ ${1:-} == --stdout ]]; then
    out=$2
    shift 2
  fi
  if (($#)); then
    while (($#)) && [[ $1 != -- ]]; do
      prefix+=("$1")
      shift
    done
    shift || true
  fi
  status=0
  (cd "$run" && exec "${prefix[@]}" timeout 60 "$bin" </dev/null >"$out" \
    2>"$work/stderr.txt") || status=$?
}

# Copies of the run's messages.gls and messages.daf, as $work/gls.before and
# $work/daf.before, to compare with after the run.
keep_before() {  # keep_before gls|daf...
  local what
  for what in "$@"; do cp "$run/messages.$what" "$work/$what.before"; done
}

expect_unchanged() {  # expect_unchanged gls|daf...
  local what
  for what in "$@"; do
    expect_same_file "messages.$what" "$work/$what.before" "$run/messages.$what"
  done
}

masked_stdout() { mask_banner "$work/stdout.raw"; }

expect_status() {
  [[ $status == "$1" ]] || fail "exit status $status, expected $1"
}

expect_stdout() {  # expect_stdout FILE
  if ! cmp -s "$1" <(masked_stdout); then
    fail "standard output differs (- expected, + actual; ^M is CR)"
    diff -u --label expected --label actual <(cat -A "$1") <(masked_stdout | cat -A) | head -n 40
  fi
}

expect_stdout_empty() {
  [[ ! -s $work/stdout.raw ]] || fail "standard output is not empty: $(head -c 200 "$work/stdout.raw" | cat -A)"
}

expect_stderr_empty() {
  [[ ! -s $work/stderr.txt ]] || fail "standard error is not empty: $(cat -A "$work/stderr.txt")"
}

# Exactly one line on standard error, ended by CR LF, matching every pattern.
expect_diagnostic() {  # expect_diagnostic ERE...
  local lines
  lines=$(wc -l <"$work/stderr.txt")
  if [[ $lines != 1 ]] || [[ $(tail -c 2 "$work/stderr.txt" | od -An -tx1 | tr -d ' ') != 0d0a ]]; then
    fail "standard error is not one line ended by CR LF: $(cat -A "$work/stderr.txt")"
    return
  fi
  local pattern
  for pattern in "$@"; do
    grep -Eq -- "$pattern" "$work/stderr.txt" || fail "diagnostic does not match /$pattern/: $(cat "$work/stderr.txt")"
  done
}

# Bytes of a record: the given bytes (printf notation), then zeros to 1024.
# shellcheck disable=SC2059
record() {
  local n
  n=$(printf "$1" | wc -c)
  printf "$1"
  head -c $((1024 - n)) /dev/zero
}

# A 1024-byte record of one repeated byte (octal).
filled_record() {
  head -c 1024 /dev/zero | tr '\0' "\\$1"
}

expect_same_file() {  # expect_same_file WHAT EXPECTED ACTUAL
  if [[ ! -e $3 ]]; then
    fail "$1: $3 is missing"
  elif ! cmp -s "$2" "$3"; then
    fail "$1 differs: $(stat -c %s "$3") bytes, expected $(stat -c %s "$2");" \
      "first differences (offset from 1, expected, actual, octal): $(cmp -l "$2" "$3" 2>&1 | head -n 5 | tr '\n' ' ')"
  fi
}

# No temporary copy of the message file is left in the directory.
expect_no_temporary() {  # expect_no_temporary DIR
  local left
  left=$(find "$1" -maxdepth 1 -name '.messages.daf.*' -printf '%f ')
  [[ -z $left ]] || fail "temporary files left in $(basename "$1"): $left"
}

expect_missing() {
  [[ ! -e $1 && ! -L $1 ]] || fail "$(basename "$1") was created"
}

# How run_hostile.sh measures peak resident memory: GNU time, or getrusage
# through python3; with neither it is not measured.
measure_tool=""
find_measure_tool() {
  if [[ -x /usr/bin/time ]] && /usr/bin/time -v true >/dev/null 2>&1; then
    measure_tool="time"
  elif command -v python3 >/dev/null 2>&1; then
    measure_tool=python3
  fi
}
