#!/usr/bin/env bash
# Output that cannot go out: a reader that opens the pipe and never reads,
# with the program and with a library host writing to it, and then a real
# signal; a library host in the return mode whose standard output is full
# or closed.
#   run_output.sh CATFORGE GENERATOR FAULT_HOST CASE
# Exit status 0 passed, 1 failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

check_usage 4 $# "run_output.sh CATFORGE GENERATOR FAULT_HOST CASE"
generator=$(realpath "$2")
host=$(realpath "$3")
setup "$1" "$4"
# How long a signalled run may take to end.
end_limit_s=5

# An earlier message file of four foreign records, which no run makes.
foreign_file() { filled_record 245; filled_record 132; filled_record 377; filled_record 001; }

# A named pipe that this script holds open for reading and never reads: a
# writer fills it and then waits. Sets $holder to the descriptor.
make_stalled_pipe() {
  mkfifo "$work/fifo"
  exec {holder}<>"$work/fifo"
}

# Waits until process PID writes into the full pipe (the kernel names the
# wait); false if it does not within 20 s. Where the kernel hides the name,
# two seconds stand for it: the pipe is full long before.
wait_for_stall() {  # wait_for_stall PID
  local i wchan
  for ((i = 0; i < 2000; i++)); do
    wchan=$(cat "/proc/$1/wchan" 2>/dev/null)
    [[ $wchan == *pipe_write* ]] && return 0
    if [[ $wchan == 0 ]] && ((i >= 200)); then return 0; fi
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}

# Sends SIG to PID and waits for it to end within the limit; sets $status
# (128 + the signal's number when the signal ended it), or kills it and fails.
signal_and_wait() {  # signal_and_wait SIG PID
  local i
  kill -s "$1" "$2"
  for ((i = 0; i < end_limit_s * 100; i++)); do
    kill -0 "$2" 2>/dev/null || break
    sleep 0.01
  done
  if kill -0 "$2" 2>/dev/null; then
    fail "SIG$1: still running ${end_limit_s}s after the signal"
    kill -s KILL "$2"
  fi
  status=0
  wait "$2" || status=$?
}

case $case_name in
  stalled_reader)
    # The listing of 3 000 messages fills the pipe; the run waits in its
    # write. Each of the three signals ends it at once, by the signal: the
    # earlier file stays byte for byte and no copy is left.
    "$generator" 3000 1 "$work" || fail "the generator failed"
    cp "$work/messages.gls" "$run/messages.gls"
    foreign_file >"$work/earlier.daf"
    for sig in TERM INT HUP; do
      make_stalled_pipe
      cp "$work/earlier.daf" "$run/messages.daf"
      # A background job would ignore SIGINT: the signals as a terminal's job has them.
      (cd "$run" && exec env --default-signal=INT,TERM,HUP "$bin" </dev/null >"$work/fifo" \
        2>"$work/stderr.txt") &
      pid=$!
      wait_for_stall "$pid" || fail "SIG$sig: the run did not wait in a write to the pipe"
      signal_and_wait "$sig" "$pid"
      expect_status $((128 + $(kill -l "$sig")))
      expect_same_file "messages.daf after SIG$sig" "$work/earlier.daf" "$run/messages.daf"
      expect_no_temporary "$run"
      expect_stderr_empty
      exec {holder}<&-
      rm -f "$work/fifo"
    done
    ;;

  host_stalled_reader | host_own_handler)
    # A library host printing to the pipe ends by SIGTERM as it chose: by
    # the signal, or with its own handler's status.
    mode=stream expected=143
    [[ $case_name == host_own_handler ]] && mode=stream-own expected=3
    make_stalled_pipe
    (exec env --default-signal=TERM "$host" "$mode" </dev/null >"$work/fifo" 2>"$work/stderr.txt") &
    pid=$!
    wait_for_stall "$pid" || fail "the host did not wait in a write to the pipe"
    signal_and_wait TERM "$pid"
    expect_status "$expected"
    expect_stderr_empty
    ;;

  host_return_full | host_return_closed)
    # The message that cannot be written returns to the host, which goes on
    # to its next message (on standard error) and its own exit status.
    if [[ $case_name == host_return_full ]]; then
      reason='No space left on device'
      status=0
      "$host" return </dev/null >/dev/full 2>"$work/stderr.txt" || status=$?
    else
      reason='Bad file descriptor'
      status=0
      "$host" return </dev/null >&- 2>"$work/stderr.txt" || status=$?
    fi
    expect_status 4
    {
      printf 'catforge: FATAL (5): write_output on unit 6 (standard output) failed: %s\r\n' "$reason"
      printf 'status 2, last 1: 6 17 HOST\n'
      printf '\r\n *** WARNING  ERROR 18 from HOST.  Seen.\r\n'
      printf 'status 0, last 1: 6 18 HOST\n'
    } >"$work/expected.stderr"
    expect_same_file "standard error" "$work/expected.stderr" "$work/stderr.txt"
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
finish
