#!/usr/bin/env bash
# The message file is replaced as a whole: cases with real signals, two runs
# at once, a reader at work during the runs, links, a closed standard output,
# a directory that takes no new file or cannot be read, a first run, holes,
# a sticky directory, and a full file system.
#   run_replace.sh CATFORGE GENERATOR READER_LOOP CASE
# Exit status 0 passed, 1 failed, 77 skipped (no unprivileged user, or no
# file system that can be mounted here).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

check_usage 4 $# "run_replace.sh CATFORGE GENERATOR READER_LOOP CASE"
generator=$(realpath "$2")
reader=$(realpath "$3")
setup "$1" "$4"
# A sanitizer build takes several times as long per message: fewer trials.
asan=no
if ldd "$bin" 2>/dev/null | grep -q libasan; then asan=yes; fi

one_message() { printf "message_number=1\nmessage='abc'\n"; }
abc_record() { record '\x61\x08\x00\x00\x20\x20\x63\x62'; }
abc_header() { record '\x02\x00\x00\x00\x08\x00\x00\x00'; }
# An earlier file of four foreign records, and what the one-message run makes
# of it: records 1 and 2 rewritten, 3 and 4 kept.
foreign_file() { filled_record 245; filled_record 132; filled_record 377; filled_record 001; }
abc_over_foreign() { abc_header; abc_record; filled_record 377; filled_record 001; }

# Runs the program in DIR, output to files in $work named by TAG; sets $status.
run_in() {  # run_in DIR TAG [ENV=VALUE...]
  local dir=$1 tag=$2
  shift 2
  status=0
  (cd "$dir" && exec env "$@" timeout 120 "$bin" </dev/null >"$work/$tag.out" 2>"$work/$tag.err") ||
    status=$?
}

# Waits until process PID holds its temporary copy open, seen through
# /proc (a directory that may not be read cannot be searched for it).
wait_for_open_copy() {  # wait_for_open_copy PID
  local i
  for ((i = 0; i < 1000; i++)); do
    find "/proc/$1/fd" -lname '*/.messages.daf.*' 2>/dev/null | grep -q . && return 0
    sleep 0.01
  done
  return 1
}

# Waits until a run in DIR has made its temporary copy (it has read the
# catalogue's name by then); false if none appears within 10 s.
wait_for_copy() {  # wait_for_copy DIR
  local i
  for ((i = 0; i < 1000; i++)); do
    compgen -G "$1/.messages.daf.*" >/dev/null && return 0
    sleep 0.01
  done
  return 1
}

case $case_name in
  same_file)
    # Through a symbolic link and through a hard link: nothing is written.
    for link in symbolic hard; do
      one_message >"$run/messages.gls"
      keep_before gls
      if [[ $link == symbolic ]]; then ln -s messages.gls "$run/messages.daf"; else ln "$run/messages.gls" "$run/messages.daf"; fi
      run_catforge
      expect_status 2
      expect_diagnostic '^catforge: FATAL \(8\): open on unit 4 \(messages\.daf\) failed: it is the catalogue itself'
      expect_stdout_empty
      expect_same_file "messages.gls ($link link)" "$work/gls.before" "$run/messages.gls"
      expect_no_temporary "$run"
      rm -f "$run/messages.daf"
    done
    ;;

  symlink_elsewhere)
    # The file is updated where the link points; the link stays a link, the
    # file keeps its mode, and the copy is made (and gone) there.
    mkdir "$work/elsewhere"
    one_message >"$run/messages.gls"
    foreign_file >"$work/elsewhere/real.daf"
    chmod 640 "$work/elsewhere/real.daf"
    ln -s ../elsewhere/real.daf "$run/messages.daf"
    run_catforge
    expect_status 0
    expect_stderr_empty
    [[ -L $run/messages.daf && $(readlink "$run/messages.daf") == ../elsewhere/real.daf ]] ||
      fail "messages.daf is no longer the same symbolic link"
    abc_over_foreign >"$work/expected.daf"
    expect_same_file "the link's target" "$work/expected.daf" "$work/elsewhere/real.daf"
    [[ $(stat -c %a "$work/elsewhere/real.daf") == 640 ]] ||
      fail "the target's mode is $(stat -c %a "$work/elsewhere/real.daf"), expected 640"
    expect_no_temporary "$run"
    [[ -z $(find "$work/elsewhere" -name '.real.daf.*') ]] || fail "a temporary copy is left beside the target"
    ;;

  closed_stdout)
    # Descriptor 1 closed: the listing goes nowhere, never into the records.
    one_message >"$run/messages.gls"
    foreign_file >"$run/messages.daf"
    status=0
    (cd "$run" && exec timeout 60 "$bin" </dev/null >&- 2>"$work/stderr.txt") || status=$?
    expect_status 0
    expect_stderr_empty
    abc_over_foreign >"$work/expected.daf"
    expect_same_file "messages.daf" "$work/expected.daf" "$run/messages.daf"
    expect_no_temporary "$run"

    # A reader of the listing that goes away: SIGPIPE ends the run as ever,
    # the earlier file stays and the copy goes.
    "$generator" 20000 1 "$work" || fail "the generator failed"
    cp "$work/messages.gls" "$run/messages.gls"
    keep_before daf
    status=0
    (cd "$run" && exec timeout 60 "$bin" </dev/null 2>"$work/stderr.txt") | head -c 100 >/dev/null
    status=${PIPESTATUS[0]}
    expect_status 141
    expect_unchanged daf
    expect_no_temporary "$run"
    ;;

  dir_read_only)
    # No new file can be made in the directory, but the file itself may be
    # written: it is updated in place, as said in one line.
    find_unprivileged
    one_message >"$run/messages.gls"
    foreign_file >"$run/messages.daf"
    chmod 644 "$run/messages.gls"
    chmod 666 "$run/messages.daf"
    chmod 755 "$run"
    if [[ $(id -u) -ne 0 ]]; then chmod 555 "$run"; fi
    run_catforge "${unprivileged[@]}" --
    chmod 777 "$run"
    expect_status 0
    expect_diagnostic '^catforge: cannot create a temporary file beside messages\.daf \(Permission denied\): updating it in place, not atomically.$'
    printf '\r\n *** WARNING  ERROR 1 from CATFORGE.  abc  \r\n' >"$work/expected.stdout"
    printf '\r\n\r\n This ZQ Library F90 error message file created: \r\n' >>"$work/expected.stdout"
    printf ' ccyymmdd = YYYYMMDD hhmmss.sss = HHMMSS.SSS\r\n\r\n\r\n' >>"$work/expected.stdout"
    printf '  The maximum number of full words used was %12d\r\n  The maximum available is %12d\r\n' 2 64 \
      >>"$work/expected.stdout"
    expect_stdout "$work/expected.stdout"
    abc_over_foreign >"$work/expected.daf"
    expect_same_file "messages.daf" "$work/expected.daf" "$run/messages.daf"
    ;;

  holes)
    # An earlier file of 64 MiB that is nearly all hole: the new file keeps
    # the hole as a hole and the record far out as it was.
    one_message >"$run/messages.gls"
    truncate -s 64M "$run/messages.daf"
    filled_record 132 | dd of="$run/messages.daf" bs=1024 seek=40000 conv=notrunc status=none
    cp --sparse=always "$run/messages.daf" "$work/expected.daf"
    { abc_header; abc_record; } | dd of="$work/expected.daf" conv=notrunc status=none
    run_catforge
    expect_status 0
    expect_stderr_empty
    expect_same_file "messages.daf" "$work/expected.daf" "$run/messages.daf"
    allocated=$(($(stat -c '%b * %B' "$run/messages.daf")))
    ((allocated <= 1048576)) || fail "messages.daf takes $allocated bytes on disk: the hole was filled"
    ;;

  waiting)
    # Another holder of the directory's lock: the run waits for it, says so
    # after a second, then does its work.
    one_message >"$run/messages.gls"
    flock -x "$run" sleep 2 &
    holder=$!
    sleep 0.3
    start=$(date +%s%N)
    run_catforge
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    wait "$holder"
    expect_status 0
    expect_diagnostic '^catforge: waiting for another run to finish with messages\.daf.$'
    ((elapsed_ms >= 1500)) || fail "the run ended after $elapsed_ms ms, before the lock was free"
    { abc_header; abc_record; } >"$work/expected.daf"
    expect_same_file "messages.daf" "$work/expected.daf" "$run/messages.daf"
    ;;

  signals)
    # SIGTERM and SIGKILL at random moments of a compile of 100 000 messages
    # (25 000 under the sanitizers) over an earlier file: afterwards the file is the earlier one or the new
    # one, byte for byte. A terminated run leaves no copy; a killed one may,
    # and the next run removes it. Half of the signals come in the first
    # third of the run, while records are being written.
    n=100000
    [[ $asan == yes ]] && n=25000
    mkdir "$work/a" "$work/b"
    "$generator" "$n" 1 "$work/a" && "$generator" "$n" 2 "$work/b" || fail "the generator failed"
    cp "$work/b/messages.gls" "$run/messages.gls"
    run_in "$run" old CATFORGE_NO_SYNC=1
    cp "$run/messages.daf" "$work/old.daf"
    cp "$work/a/messages.gls" "$run/messages.gls"
    start=$(date +%s%N)
    run_in "$run" new CATFORGE_NO_SYNC=1
    full_ms=$((($(date +%s%N) - start) / 1000000))
    expect_status 0
    cp "$run/messages.daf" "$work/new.daf"
    cmp -s "$work/old.daf" "$work/new.daf" && fail "the two catalogues give the same file"
    RANDOM=20261222
    trials=12
    [[ $asan == yes ]] && trials=4
    trials=${CATFORGE_SIGNAL_TRIALS:-$trials}
    for ((t = 0; t < trials; t++)); do
      sig=TERM
      ((t % 2)) && sig=KILL
      span=$full_ms
      ((t < trials / 2)) && span=$((full_ms / 3))
      delay_ms=$((RANDOM % (span + 1)))
      # A quarter of them in the last sixth of the run, around the commit.
      ((t % 4 == 3)) && delay_ms=$((full_ms - full_ms / 6 + RANDOM % (full_ms / 6 + 1)))
      cp "$work/old.daf" "$run/messages.daf"
      (cd "$run" && exec "$bin" </dev/null >/dev/null 2>"$work/trial.err") &
      pid=$!
      sleep "$(awk -v ms="$delay_ms" 'BEGIN { printf "%.3f", ms / 1000 }')"
      kill -s "$sig" "$pid" 2>/dev/null
      status=0
      wait "$pid" || status=$?
      if cmp -s "$work/old.daf" "$run/messages.daf"; then
        result=old
      elif cmp -s "$work/new.daf" "$run/messages.daf"; then
        result=new
      else
        result=mixed
        fail "SIG$sig after $delay_ms ms (exit status $status): messages.daf is neither file"
      fi
      echo "SIG$sig after $delay_ms of $full_ms ms: exit status $status, file $result"
      if [[ $sig == TERM && $status == 143 ]]; then
        expect_no_temporary "$run"
        # Ended by the signal: the commit had not begun.
        [[ $result == old ]] || fail "SIGTERM after $delay_ms ms ended the run, yet messages.daf is the new file"
      elif [[ $status == 0 ]]; then
        [[ $result == new ]] || fail "SIG$sig after $delay_ms ms: exit status 0, yet messages.daf is the earlier file"
      elif [[ $status != 137 ]]; then
        fail "SIG$sig after $delay_ms ms: exit status $status"
      fi
    done
    cp "$work/old.daf" "$run/messages.daf"
    run_in "$run" last CATFORGE_NO_SYNC=1
    expect_status 0
    expect_same_file "messages.daf after a full run" "$work/new.daf" "$run/messages.daf"
    expect_no_temporary "$run"
    ;;

  two_runs)
    # Run 1 starts on catalogue A; once it has opened it, catalogue B replaces
    # it by rename and run 2 starts. The end is what the two runs give one
    # after the other, in one order or the other, and each listing is of its
    # own catalogue over the file that run started from.
    n=20000
    [[ $asan == yes ]] && n=5000
    mkdir "$work/a" "$work/b" "$work/ref"
    "$generator" "$n" 1 "$work/a" && "$generator" $((n / 2)) 2 "$work/b" || fail "the generator failed"
    foreign_file >"$work/old.daf"
    for order in ab ba; do
      cp "$work/old.daf" "$work/ref/messages.daf"
      for c in ${order:0:1} ${order:1:1}; do
        cp "$work/$c/messages.gls" "$work/ref/messages.gls"
        run_in "$work/ref" "ref_$order$c" CATFORGE_NO_SYNC=1
        mask_banner "$work/ref_$order$c.out" >"$work/ref_$order$c.txt"
      done
      cp "$work/ref/messages.daf" "$work/final_$order.daf"
    done
    cp "$work/old.daf" "$run/messages.daf"
    cp "$work/a/messages.gls" "$run/messages.gls"
    cp "$work/b/messages.gls" "$run/next.gls"
    status1=0
    (cd "$run" && exec timeout 120 "$bin" </dev/null >"$work/run1.out" 2>"$work/run1.err") &
    pid1=$!
    wait_for_copy "$run" || fail "run 1 made no temporary copy"
    mv "$run/next.gls" "$run/messages.gls"
    status2=0
    (cd "$run" && exec timeout 120 "$bin" </dev/null >"$work/run2.out" 2>"$work/run2.err") || status2=$?
    wait "$pid1" || status1=$?
    [[ $status1 == 0 && $status2 == 0 ]] || fail "exit statuses $status1 and $status2, expected 0 and 0"
    [[ ! -s $work/run1.err ]] || fail "run 1 wrote on standard error: $(cat "$work/run1.err")"
    if [[ -s $work/run2.err ]] && ! grep -Eqx $'catforge: waiting for another run to finish with messages\\.daf\r' "$work/run2.err"; then
      fail "run 2 wrote on standard error: $(cat -A "$work/run2.err")"
    fi
    mask_banner "$work/run1.out" >"$work/run1.txt"
    mask_banner "$work/run2.out" >"$work/run2.txt"
    if cmp -s "$work/run1.txt" "$work/ref_aba.txt" && cmp -s "$work/run2.txt" "$work/ref_abb.txt"; then
      expect_same_file "messages.daf (run 1, then run 2)" "$work/final_ab.daf" "$run/messages.daf"
    elif cmp -s "$work/run2.txt" "$work/ref_bab.txt" && cmp -s "$work/run1.txt" "$work/ref_baa.txt"; then
      expect_same_file "messages.daf (run 2, then run 1)" "$work/final_ba.daf" "$run/messages.daf"
    else
      fail "the listings are not those of the two runs one after the other"
    fi
    expect_no_temporary "$run"
    ;;

  readers)
    # A reader opens the file and reads every message, over and over, while
    # catforge compiles catalogues A and B in turn: each open sees one of the
    # two files whole.
    for c in a b; do
      awk -v c=$c 'BEGIN {
        n = c == "a" ? 300 : 200
        for (i = 1; i <= n; i++) {
          k = c == "a" ? i % 7 : i % 5
          t = (c == "a" ? "alpha " : "beta ") i
          if (k > 0) { t = t " "; for (j = 0; j < k; j++) t = t c }
          printf "message_number=%d\nmessage=%c%s%c\n", i, 39, t, 39
        }
      }' >"$work/$c.gls"
    done
    cp "$work/a.gls" "$run/messages.gls"
    run_in "$run" first CATFORGE_NO_SYNC=1
    expect_status 0
    "$reader" "$run/messages.daf" 3 >"$work/reader.out" 2>"$work/reader.err" &
    reader_pid=$!
    runs=0
    while kill -0 "$reader_pid" 2>/dev/null; do
      for c in b a; do
        cp "$work/$c.gls" "$run/messages.gls"
        run_in "$run" loop CATFORGE_NO_SYNC=1
        [[ $status == 0 ]] || fail "a compile of catalogue $c ended with status $status"
        runs=$((runs + 1))
      done
    done
    reader_status=0
    wait "$reader_pid" || reader_status=$?
    echo "compiles: $runs; reader: $(cat "$work/reader.out")"
    ((reader_status == 0)) || fail "the reader saw a mixture: $(head -n 5 "$work/reader.err")"
    ((runs >= 4)) || fail "only $runs compiles ran during the reader's loop"
    ;;

  tmpfs_full)
    # A real full disk: a file system of 256 KiB takes the copy of a 64 KiB
    # earlier file, not the 300 records of the new one.
    mkdir "$work/fs"
    mount -t tmpfs -o size=256k catforge-test "$work/fs" 2>/dev/null || skip "no tmpfs can be mounted here"
    trap 'umount "$work/fs" 2>/dev/null' EXIT
    "$generator" 300 1 "$work/fs" || fail "the generator failed"
    rm -f "$work/fs/messages.msg" "$work/fs/messages.po"
    for ((i = 0; i < 64; i++)); do filled_record 132; done >"$work/fs/messages.daf"
    cp "$work/fs/messages.daf" "$work/daf.before"
    free_before=$(df --output=avail -B1 "$work/fs" | tail -n 1)
    run=$work/fs
    run_catforge
    expect_status 2
    expect_diagnostic 'unit 4' 'messages\.daf' 'No space left on device'
    expect_unchanged daf
    expect_no_temporary "$run"
    free_after=$(df --output=avail -B1 "$work/fs" | tail -n 1)
    [[ $free_after == "$free_before" ]] || fail "free space $free_after bytes after the run, $free_before before"
    umount "$work/fs" && trap - EXIT
    run=$work/run
    ;;

  first_run)
    # No earlier file, the output named (-o): none appears while the run
    # works, none stays when it is ended by a signal, and a run that finishes
    # creates it as an open would. (The run without arguments creates it
    # empty at once, as its open does.)
    "$generator" 50000 1 "$work" || fail "the generator failed"
    cp "$work/messages.gls" "$run/messages.gls"
    (cd "$run" && exec "$bin" -o messages.daf </dev/null >/dev/null 2>"$work/first.err") &
    pid=$!
    wait_for_copy "$run" || fail "the run made no temporary copy"
    [[ -e $run/messages.daf ]] && fail "messages.daf exists while the first run works"
    kill -s TERM "$pid"
    status=0
    wait "$pid" || status=$?
    expect_status 143
    expect_missing "$run/messages.daf"
    expect_no_temporary "$run"
    status=0
    (cd "$run" && umask 027 && exec "$bin" -o messages.daf </dev/null >/dev/null 2>"$work/stderr.txt") || status=$?
    expect_status 0
    [[ $(stat -c %a "$run/messages.daf" 2>/dev/null) == 640 ]] ||
      fail "the new messages.daf has mode $(stat -c %a "$run/messages.daf" 2>/dev/null), expected 640 under umask 027"
    expect_no_temporary "$run"
    ;;

  other_signals)
    # Signals beyond INT, TERM, HUP and PIPE, sent from outside while the
    # run works: each removes the copy and ends the run by itself; the
    # earlier file stays as it was.
    "$generator" 50000 1 "$work" || fail "the generator failed"
    cp "$work/messages.gls" "$run/messages.gls"
    foreign_file >"$run/messages.daf"
    keep_before daf
    for sig in USR1 USR2 ALRM QUIT XCPU VTALRM PROF PWR RTMIN RTMAX; do
      (cd "$run" && ulimit -c 0 && exec "$bin" </dev/null >/dev/null 2>"$work/stderr.txt") &
      pid=$!
      wait_for_copy "$run" || fail "SIG$sig: the run made no temporary copy"
      kill -s "$sig" "$pid"
      status=0
      wait "$pid" || status=$?
      number=$(kill -l "$sig")
      [[ $status == $((128 + number)) ]] || fail "SIG$sig: exit status $status, expected $((128 + number))"
      expect_unchanged daf
      expect_no_temporary "$run"
    done
    ;;

  dir_write_only)
    # A directory the user may write and search but not read: the copy is
    # made there all the same (no note, a new inode in place), a second run
    # waits on the file's lock, and SIGTERM leaves the earlier file whole.
    find_unprivileged
    "$generator" 50000 1 "$work" || fail "the generator failed"
    cp "$work/messages.gls" "$run/messages.gls"
    foreign_file >"$run/messages.daf"
    chmod 644 "$run/messages.gls"
    chmod 666 "$run/messages.daf"
    keep_before daf
    inode_before=$(stat -c %i "$run/messages.daf")
    chmod 333 "$run"
    (cd "$run" && exec "${unprivileged[@]}" "$bin" </dev/null >/dev/null 2>"$work/term.err") &
    pid=$!
    wait_for_open_copy "$pid" || fail "the run made no temporary copy"
    kill -s TERM "$pid"
    status=0
    wait "$pid" || status=$?
    chmod 777 "$run"
    expect_status 143
    expect_unchanged daf
    expect_no_temporary "$run"
    [[ -s $work/term.err ]] && fail "the terminated run wrote on standard error: $(cat "$work/term.err")"
    chmod 333 "$run"
    run_catforge "${unprivileged[@]}" --
    chmod 777 "$run"
    expect_status 0
    expect_stderr_empty
    [[ $(stat -c %i "$run/messages.daf") != "$inode_before" ]] || fail "messages.daf was updated in place"
    expect_no_temporary "$run"
    # Another holder of the file's lock: the run waits for it.
    one_message >"$run/messages.gls"
    chmod 666 "$run/messages.daf"
    flock -x "$run/messages.daf" sleep 2 &
    holder=$!
    sleep 0.3
    chmod 333 "$run"
    start=$(date +%s%N)
    run_catforge "${unprivileged[@]}" --
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    chmod 777 "$run"
    wait "$holder"
    expect_status 0
    expect_diagnostic '^catforge: waiting for another run to finish with messages\.daf.$'
    ((elapsed_ms >= 1500)) || fail "the run ended after $elapsed_ms ms, before the lock was free"
    { abc_header; abc_record; } >"$work/expected.daf"
    head -c 2048 "$run/messages.daf" | cmp -s - "$work/expected.daf" || fail "messages.daf does not begin with the new records"
    ;;

  link_chain)
    # A chain of 40 links (messages.daf the first of them) is followed to the
    # file, as the system would; one more is refused before anything is written.
    one_message >"$run/messages.gls"
    foreign_file >"$run/real.daf"
    prev=real.daf
    for ((i = 1; i <= 40; i++)); do
      ln -s "$prev" "$run/link$i"
      prev=link$i
    done
    cp "$run/real.daf" "$work/real.before"
    ln -s link40 "$run/messages.daf"
    run_catforge
    expect_status 2
    expect_diagnostic '^catforge: FATAL \(5\): open on unit 4 \(messages\.daf\) failed: Too many levels of symbolic links'
    expect_same_file "real.daf" "$work/real.before" "$run/real.daf"
    rm "$run/messages.daf"
    ln -s link39 "$run/messages.daf"
    inode_before=$(stat -c %i "$run/real.daf")
    run_catforge
    expect_status 0
    expect_stderr_empty
    abc_over_foreign >"$work/expected.daf"
    expect_same_file "real.daf, at the end of 40 links" "$work/expected.daf" "$run/real.daf"
    [[ $(stat -c %i "$run/real.daf") != "$inode_before" ]] || fail "real.daf was patched in place, not replaced"
    [[ -L $run/link1 && $(readlink "$run/link1") == real.daf ]] || fail "the last link of the chain changed"
    expect_no_temporary "$run"
    [[ -z $(find "$run" -name '.real.daf.*') ]] || fail "a temporary copy is left beside real.daf"
    ;;

  rename_limits)
    # A hard link elsewhere keeps the earlier text: the name is given a new
    # file, the old one lives on under its other names.
    mkdir "$work/other"
    one_message >"$run/messages.gls"
    foreign_file >"$run/messages.daf"
    ln "$run/messages.daf" "$work/other/kept.daf"
    cp "$run/messages.daf" "$work/kept.before"
    run_catforge
    expect_status 0
    abc_over_foreign >"$work/expected.daf"
    expect_same_file "messages.daf" "$work/expected.daf" "$run/messages.daf"
    expect_same_file "the hard link elsewhere" "$work/kept.before" "$work/other/kept.daf"

    # A sticky directory where the user may write the file but not replace
    # it: the run ends with status 2 and the earlier file kept.
    # It needs a file owned by another user: only as root.
    if [[ $(id -u) -eq 0 ]]; then
      find_unprivileged
      foreign_file >"$run/messages.daf"
      chmod 666 "$run/messages.daf"
      chmod 644 "$run/messages.gls"
      chmod 1777 "$run"
      keep_before daf
      run_catforge "${unprivileged[@]}" --
      chmod 777 "$run"
      expect_status 2
      expect_diagnostic '^catforge: FATAL \(5\): rename on unit 4 \(messages\.daf\) failed: Operation not permitted'
      expect_unchanged daf
      expect_no_temporary "$run"
    else
      echo "the sticky directory is not tried: it needs a file owned by another user"
    fi
    ;;

  *)
    echo "run_replace.sh: unknown case $case_name" >&2
    exit 2
    ;;
esac
finish
