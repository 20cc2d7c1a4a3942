#!/usr/bin/env bash
# Hostile catalogues, generated at test time: a very long line, very many
# lines, NUL bytes, random bytes, numbers at and beyond the 32-bit limits,
# thousands of diagnostics in a row. Every run must end by itself within its
# time limit, with a status of its own (no signal), and with a peak memory
# that does not grow with the input: at most 16 MiB above that of a run on a
# one-message catalogue.
#   run_hostile.sh CATFORGE CASE
# Sizes (for a longer run by hand): CATFORGE_HOSTILE_LINE_BYTES (default 64 MiB),
# CATFORGE_HOSTILE_LINES (default 1000000, or 250000 for a sanitizer build,
# which takes eight times as long per line).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

check_usage 2 $# "run_hostile.sh CATFORGE CASE"
setup "$1" "$2"
line_bytes=${CATFORGE_HOSTILE_LINE_BYTES:-$((64 << 20))}
default_lines=1000000
if ldd "$bin" 2>/dev/null | grep -q 'libasan'; then default_lines=250000; fi
line_count=${CATFORGE_HOSTILE_LINES:-$default_lines}
time_limit=600
memory_margin_kib=16384

# Condenses standard output, read from stdin, into one line per run of equal
# message headings: the count, the type name, the code and the routine; then
# the last two records. Big outputs are never stored.
summarize() {
  awk '
    { sub(/\r$/, "") }
    /^ \*\*\* [A-Z]/ {
      name = $6; sub(/\..*/, "", name)
      key = $2 " " $4 " " name
      if (key == last && n > 0) { n++ } else { if (n > 0) print n, last; last = key; n = 1 }
    }
    { previous = final; final = $0 }
    END { if (n > 0) print n, last; print "last: " previous; print "last: " final }'
}

# Runs the program in $run, its output condensed into $work/summary.txt;
# leaves $status and, when it can be measured, $peak_kib.
measured_run() {
  peak_kib=""
  status=0
  case $measure_tool in
    time)
      (cd "$run" && exec /usr/bin/time -v -o "$work/rusage.txt" timeout "$time_limit" "$bin" \
        </dev/null 2>"$work/stderr.txt") | summarize >"$work/summary.txt"
      status=${PIPESTATUS[0]}
      peak_kib=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): *//p' "$work/rusage.txt")
      ;;
    python3)
      (cd "$run" && exec python3 -c '
import resource, subprocess, sys
r = subprocess.run(sys.argv[3:], stdin=subprocess.DEVNULL, stderr=open(sys.argv[2], "wb"))
open(sys.argv[1], "w").write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
sys.exit(r.returncode if r.returncode >= 0 else 128 - r.returncode)' \
        "$work/rusage.txt" "$work/stderr.txt" timeout "$time_limit" "$bin") |
        summarize >"$work/summary.txt"
      status=${PIPESTATUS[0]}
      peak_kib=$(cat "$work/rusage.txt")
      ;;
    *)
      (cd "$run" && exec timeout "$time_limit" "$bin" </dev/null 2>"$work/stderr.txt") |
        summarize >"$work/summary.txt"
      status=${PIPESTATUS[0]}
      ;;
  esac
  if ((status == 124)); then
    fail "the run did not end within ${time_limit}s"
  elif ((status >= 128)); then
    fail "the run was ended by signal $((status - 128))"
  fi
}

baseline_kib=""
measure_baseline() {
  find_measure_tool
  if [[ -z $measure_tool ]]; then
    echo "note: neither /usr/bin/time nor python3 is there; memory is not measured"
    return
  fi
  printf "message_number=1\nmessage='abc'\n" >"$run/messages.gls"
  measured_run
  baseline_kib=$peak_kib
  rm -f "$run/messages.gls" "$run/messages.daf"
}

expect_bounded_memory() {  # expect_bounded_memory WHAT
  [[ -n $baseline_kib && -n $peak_kib ]] || return 0
  echo "peak memory, $1: ${peak_kib} KiB (one-message catalogue: ${baseline_kib} KiB)"
  if ((peak_kib > baseline_kib + memory_margin_kib)); then
    fail "$1: peak memory ${peak_kib} KiB, more than 16 MiB above ${baseline_kib} KiB"
  fi
}

expect_summary() {  # expect_summary FILE
  if ! cmp -s "$1" "$work/summary.txt"; then
    fail "the messages printed differ (- expected, + actual; count, type, code, routine)"
    diff -u --label expected --label actual "$1" "$work/summary.txt" | head -n 30
  fi
}

stats_lines() {  # stats_lines WORDS_USED
  printf 'last:   The maximum number of full words used was %12d\n' "$1"
  printf 'last:   The maximum available is %12d\n' 64
}

# An end of its own: 0 or 1 with the statistics last, or 2 with one diagnostic.
expect_orderly_end() {
  case $status in
    0 | 1)
      expect_stderr_empty
      grep -q '^last:   The maximum available is' "$work/summary.txt" ||
        fail "the run did not end with the statistics"
      ;;
    2) expect_diagnostic '.' ;;
    *) fail "exit status $status" ;;
  esac
}

measure_baseline

case $case_name in
  long_line)
    # Only the first 132 columns of a line count. The text line's piece has
    # no closing apostrophe: at the next number line the unbalanced-markers
    # and undecodable-text diagnostics, and the message stays open; the next
    # text joins it and closes the quote, so the two become message 2: 123
    # characters x, stored length 128 (32 words).
    {
      printf "message_number=1\nmessage='"
      head -c "$line_bytes" /dev/zero | tr '\0' x
      printf "'\nmessage_number=2\nmessage='ok'\n"
    } >"$run/messages.gls"
    measured_run
    expect_status 1
    expect_stderr_empty
    { echo "1 FATAL 5 USER"; echo "1 FATAL 8 USER"; echo "1 FATAL 5 USER"; echo "1 WARNING 2 CATFORGE"
      stats_lines 32; } >"$work/expected"
    expect_summary "$work/expected"
    expect_bounded_memory "a line of $line_bytes bytes"
    ;;

  many_lines)
    # The pair of lines for message 1, over and over: every number line but
    # the first is out of order (a warning), and each finished message
    # rewrites record 2, so the file stays two records long.
    yes "message_number=1
message='abc'" | head -n "$line_count" >"$run/messages.gls"
    measured_run
    expect_status 0
    expect_stderr_empty
    { echo "$((line_count / 2 - 1)) WARNING 2 USER"; echo "1 WARNING 1 CATFORGE"; stats_lines 2; } \
      >"$work/expected"
    expect_summary "$work/expected"
    { record '\x02\x00\x00\x00\x08\x00\x00\x00'; record '\x61\x08\x00\x00\x20\x20\x63\x62'; } \
      >"$work/expected.daf"
    expect_same_file "messages.daf" "$work/expected.daf" "$run/messages.daf"
    expect_bounded_memory "$line_count lines"
    ;;

  many_diagnostics)
    # Text lines only: each is out of place; from the fifth on, each also
    # overflows the buffer. At the end 376 characters are held (too many), and
    # the first 256 decode to x, message 0, whose record 1 the header replaces.
    # Nothing is listed, so no level of CATFORGE holds an error and the pop
    # does not stop the run: exit status 0 despite the fatal diagnostics.
    n=5000
    yes "message='x'" | head -n "$n" >"$run/messages.gls"
    measured_run
    expect_status 0
    expect_stderr_empty
    {
      echo "4 FATAL 4 USER"
      for ((i = 5; i <= n; i++)); do echo "1 FATAL 3 USER"; echo "1 FATAL 4 USER"; done
      echo "1 FATAL 11 USER"
      stats_lines 1
    } >"$work/expected"
    expect_summary "$work/expected"
    record '\x01\x00\x00\x00\x04\x00\x00\x00' >"$work/expected.daf"
    expect_same_file "messages.daf" "$work/expected.daf" "$run/messages.daf"
    expect_bounded_memory "$((2 * n - 3)) diagnostics"
    ;;

  nul_bytes)
    # Without a line feed nothing is a line: an empty catalogue.
    head -c $((1 << 20)) /dev/zero >"$run/messages.gls"
    measured_run
    expect_status 0
    expect_stderr_empty
    stats_lines 0 >"$work/expected"
    expect_summary "$work/expected"
    record '\x01\x00\x00\x00\x00\x00\x00\x00' >"$work/expected.daf"
    expect_same_file "messages.daf" "$work/expected.daf" "$run/messages.daf"
    expect_bounded_memory "1 MiB of NUL bytes"

    # Lines of NUL bytes are continuation lines (a NUL is no blank): four fill
    # the buffer, every further one overflows it; the 528 held characters are
    # too many, and the first 256 decode to an empty text (a NUL ends an
    # unquoted value). Nothing is listed: exit status 0, as above.
    rm -f "$run/messages.daf"
    n=5000
    yes "$(printf '%0199d' 0)" | head -n "$n" | tr 0 '\0' >"$run/messages.gls"
    measured_run
    expect_status 0
    expect_stderr_empty
    { echo "$((n - 4)) FATAL 5 USER"; echo "1 FATAL 11 USER"; stats_lines 1; } >"$work/expected"
    expect_summary "$work/expected"
    expect_bounded_memory "$n lines of NUL bytes"
    ;;

  random_binary)
    # The same pseudo-random bytes every time (fixed seed), 1 MiB.
    awk 'BEGIN { srand(20261222); for (i = 0; i < 1048576; i++) printf "%c", int(rand() * 256) }' \
      >"$run/messages.gls"
    keep_before gls
    measured_run
    expect_orderly_end
    expect_unchanged gls
    expect_bounded_memory "1 MiB of random bytes"
    ;;

  number_limits)
    # The highest number whose record number still fits: one record far out
    # in a sparse file, found by the listing without reading the gap.
    printf "message_number=2147483646\nmessage='top'\n" >"$run/messages.gls"
    measured_run
    if ((status == 2)); then
      # A file system that cannot hold a file of 2 TiB refuses the write.
      expect_diagnostic 'unit 4' 'File too large'
    else
      expect_status 0
      expect_stderr_empty
      { echo "1 WARNING 2 USER"; echo "1 WARNING 2147483646 CATFORGE"; stats_lines 2; } >"$work/expected"
      expect_summary "$work/expected"
    fi
    rm -f "$run/messages.daf"

    # Numbers that do not fit in 32 bits cannot be read; each further number
    # line after a number line also has no text before it.
    printf '%s\n' "message_number=1" "message='one'" "message_number=2147483648" \
      "message_number=4294967296" "message_number=-2147483649" "message_number=99999999999" \
      "message_number=2" "message='two'" >"$run/messages.gls"
    measured_run
    expect_status 1
    expect_stderr_empty
    {
      echo "1 FATAL 7 USER"
      for _ in 1 2 3; do echo "1 FATAL 1 USER"; echo "1 FATAL 7 USER"; done
      echo "1 FATAL 1 USER"; echo "1 WARNING 1 CATFORGE"; echo "1 WARNING 2 CATFORGE"
      stats_lines 2
    } >"$work/expected"
    expect_summary "$work/expected"
    rm -f "$run/messages.daf"

    # Negative, truth-value, real and boundary numbers on a first number line:
    # whether each is taken or refused, the run must end in order.
    for number in 2147483647 -1 -2147483648 T .false. F 1e10 2.147483646e9 -0.5 1e-9; do
      printf "message_number=%s\nmessage='v'\n" "$number" >"$run/messages.gls"
      measured_run
      expect_orderly_end
      rm -f "$run/messages.daf"
    done

    # A gap from message 1 up to the highest number asks for two thousand
    # million copies of record 2; under a file-size limit of 64 KiB the first
    # write beyond it fails and is reported, at once. Nothing is published:
    # the file that the open created stays empty.
    printf "message_number=1\nmessage='one'\nmessage_number=2147483646\nmessage='top'\n" >"$run/messages.gls"
    status=0
    (cd "$run" && ulimit -f 64 && exec timeout 60 "$bin" </dev/null >/dev/null 2>"$work/stderr.txt") ||
      status=$?
    expect_status 2
    expect_diagnostic 'unit 4' 'File too large'
    [[ -f $run/messages.daf && ! -s $run/messages.daf ]] || fail "messages.daf is not an empty file"
    expect_no_temporary "$run"
    ;;

  *)
    echo "run_hostile.sh: unknown case $case_name" >&2
    exit 2
    ;;
esac
finish
