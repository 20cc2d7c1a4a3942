#!/usr/bin/env bash
# Fault cases run against the real program: each arranges one failure of the
# file system or of standard output, then checks the exit status, the one-line
# diagnostic, the output, and that messages.gls and every record the run did
# not write are unchanged byte for byte.
#   run_faults.sh CATFORGE CASE
# Exit status 0 passed, 1 failed, 77 skipped (no unprivileged user to run as).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

check_usage 2 $# "run_faults.sh CATFORGE CASE"
setup "$1" "$2"

# A catalogue of one message, and what it compiles to by hand: record 2 holds
# the image 0, 0, 8, a, b, c, blank, blank as two little-endian words; the
# header holds record_count 2 and longest_length 8.
one_message() { printf "message_number=1\nmessage='abc'\n"; }
abc_record() { record '\x61\x08\x00\x00\x20\x20\x63\x62'; }
abc_header() { record '\x02\x00\x00\x00\x08\x00\x00\x00'; }

# The listing and summary of that catalogue.
abc_stdout() {
  printf '\r\n *** WARNING  ERROR 1 from CATFORGE.  abc  \r\n'
  summary 2
}
summary() {  # summary WORDS_USED
  printf '\r\n\r\n This ZQ Library F90 error message file created: \r\n'
  printf ' ccyymmdd = YYYYMMDD hhmmss.sss = HHMMSS.SSS\r\n\r\n\r\n'
  printf '  The maximum number of full words used was %12d\r\n' "$1"
  printf '  The maximum available is %12d\r\n' 64
}

# An earlier message file of four records, each of one foreign byte value.
foreign_file() {
  filled_record 245
  filled_record 132
  filled_record 377
  filled_record 001
}

# The catalogue in $run over the foreign earlier file, with standard output
# full: the run stops with the one diagnostic and both files stay as they were.
expect_full_stdout_changes_nothing() {
  foreign_file >"$run/messages.daf"
  keep_before gls daf
  run_catforge --stdout /dev/full
  expect_status 2
  expect_diagnostic 'unit 6' 'No space left on device'
  expect_unchanged daf gls
}

case $case_name in
  stdout_full)
    # The catalogue pass and the header succeed; the listing's first record
    # cannot be written. An input/output failure publishes nothing: the
    # earlier file stays as it was and no temporary copy is left.
    one_message >"$run/messages.gls"
    expect_full_stdout_changes_nothing
    expect_no_temporary "$run"
    ;;

  stdout_full_during_pass)
    # The first catalogue diagnostic cannot be printed: the run stops before
    # any record is written, so the earlier file stays as it was.
    printf "message='x'\nmessage_number=1\nmessage='abc'\n" >"$run/messages.gls"
    expect_full_stdout_changes_nothing
    ;;

  file_size_limit)
    # A limit of 2 KiB lets the copy of the one-record earlier file and
    # records 1 and 2 be written, not record 3: the write fails (the signal
    # must not end the run) and is reported, and the earlier file stays.
    printf "message_number=1\nmessage='abc'\nmessage_number=2\nmessage='def'\nmessage_number=3\nmessage='ghi'\n" \
      >"$run/messages.gls"
    filled_record 245 >"$run/messages.daf"
    keep_before gls daf
    status=0
    (cd "$run" && ulimit -f 2 && exec timeout 60 "$bin" </dev/null >"$work/stdout.raw" \
      2>"$work/stderr.txt") || status=$?
    expect_status 2
    expect_diagnostic 'write_record on unit 4' 'messages\.daf' 'File too large'
    expect_stdout_empty
    expect_unchanged daf gls
    expect_no_temporary "$run"
    ;;

  daf_read_only)
    # Opened for reading only, the file cannot take the first record.
    find_unprivileged
    one_message >"$run/messages.gls"
    foreign_file >"$run/messages.daf"
    chmod 644 "$run/messages.gls"
    chmod 444 "$run/messages.daf"
    keep_before gls daf
    run_catforge "${unprivileged[@]}" --
    expect_status 2
    expect_diagnostic 'unit 4' 'messages\.daf' 'reading only'
    expect_stdout_empty
    expect_unchanged daf gls
    ;;

  daf_directory)
    one_message >"$run/messages.gls"
    mkdir "$run/messages.daf"
    keep_before gls
    run_catforge
    expect_status 2
    expect_diagnostic 'unit 4' 'messages\.daf' 'Is a directory'
    expect_stdout_empty
    [[ -d $run/messages.daf && -z $(ls -A "$run/messages.daf") ]] || fail "the directory messages.daf was changed"
    expect_unchanged gls
    ;;

  gls_directory)
    mkdir "$run/messages.gls"
    run_catforge
    expect_status 2
    expect_diagnostic 'unit 3' 'messages\.gls' 'Is a directory'
    expect_stdout_empty
    [[ -d $run/messages.gls && -z $(ls -A "$run/messages.gls") ]] || fail "the directory messages.gls was changed"
    expect_missing "$run/messages.daf"
    ;;

  gls_unreadable)
    find_unprivileged
    one_message >"$run/messages.gls"
    keep_before gls
    chmod 000 "$run/messages.gls"
    run_catforge "${unprivileged[@]}" --
    expect_status 2
    expect_diagnostic 'unit 3' 'messages\.gls' 'Permission denied'
    expect_stdout_empty
    [[ $(stat -c %a "$run/messages.gls") == 0 ]] || fail "the mode of messages.gls was changed"
    chmod 600 "$run/messages.gls"
    expect_unchanged gls
    expect_missing "$run/messages.daf"
    ;;

  gls_pipe)
    # The writer sends a catalogue and closes; the run reads to its end.
    mkfifo "$run/messages.gls"
    one_message >"$work/catalogue"
    (timeout 60 cat "$work/catalogue" >"$run/messages.gls") &
    writer=$!
    run_catforge
    wait "$writer" || fail "the writer of the pipe did not finish"
    expect_status 0
    expect_stderr_empty
    abc_stdout >"$work/expected.stdout"
    expect_stdout "$work/expected.stdout"
    { abc_header; abc_record; } >"$work/expected.daf"
    expect_same_file "messages.daf" "$work/expected.daf" "$run/messages.daf"
    [[ -p $run/messages.gls ]] || fail "messages.gls is no longer a named pipe"
    ;;

  dir_not_writable)
    # messages.daf is missing and cannot be created; the catalogue itself is
    # there and stays as it was.
    find_unprivileged
    one_message >"$run/messages.gls"
    chmod 644 "$run/messages.gls"
    chmod 755 "$run"
    keep_before gls
    if [[ $(id -u) -ne 0 ]]; then chmod 555 "$run"; fi
    run_catforge "${unprivileged[@]}" --
    chmod 777 "$run"
    expect_status 2
    expect_diagnostic 'unit 4' 'messages\.daf' 'Permission denied'
    expect_stdout_empty
    expect_unchanged gls
    expect_missing "$run/messages.daf"
    ;;

  dir_not_writable_no_catalogue)
    # A missing catalogue cannot be created empty either: the first open fails.
    find_unprivileged
    chmod 755 "$run"
    if [[ $(id -u) -ne 0 ]]; then chmod 555 "$run"; fi
    run_catforge "${unprivileged[@]}" --
    chmod 777 "$run"
    expect_status 2
    expect_diagnostic 'unit 3' 'messages\.gls' 'Permission denied'
    expect_stdout_empty
    expect_missing "$run/messages.gls"
    expect_missing "$run/messages.daf"
    ;;

  daf_short_tail)
    # An earlier file of 2.5 records: records 1 and 2 are rewritten, the half
    # record 3 is not this run's. It holds the image of xyz (0, 0, 8, x, y,
    # z, blank, blank), and message 2 has no text, so the listing reads it as
    # far as the file goes and lists it; the length stays 2560.
    printf "message_number=1\nmessage='abc'\nmessage_number=2\n" >"$run/messages.gls"
    { filled_record 245; filled_record 132; printf '\x78\x08\x00\x00\x20\x20\x7a\x79'; head -c 504 /dev/zero; } \
      >"$run/messages.daf"
    keep_before gls daf
    run_catforge
    expect_status 1
    expect_stderr_empty
    {
      printf '\r\n *** FATAL    ERROR 1 from USER.  A %s line was not preceeded\r\n' "'message_number='"
      printf ' ***          by a %s line, near line 3.\r\n' "'message='"
      printf '\r\n *** WARNING  ERROR 1 from CATFORGE.  abc  \r\n'
      printf '\r\n *** WARNING  ERROR 2 from CATFORGE.  xyz  \r\n'
      summary 2
    } >"$work/expected.stdout"
    expect_stdout "$work/expected.stdout"
    { record '\x03\x00\x00\x00\x08\x00\x00\x00'; abc_record; tail -c 512 "$work/daf.before"; } \
      >"$work/expected.daf"
    expect_same_file "messages.daf" "$work/expected.daf" "$run/messages.daf"
    expect_unchanged gls
    ;;

  daf_foreign_records)
    # Every record of the earlier file is foreign. The run writes records 1
    # and 2; message 2 and 3 have no text, so records 3 and 4 are listed as
    # they are, with two words unpacked (longest_length 8):
    #   record 3, every byte 7: key counts 7 and 7, stored_length 7, text of
    #     four BEL characters;
    #   record 4: words FF 81 0C E9 and 00 C0 80 FE (most significant byte
    #     first): 255 and 129 keys, stored_length 12, the text E9 00 C0 80 FE
    #     and four blanks (positions 9 to 12 were not unpacked);
    # record 5 lies beyond the last message and is not read.
    printf "message_number=1\nmessage='abc'\nmessage_number=2\nmessage_number=3\n" >"$run/messages.gls"
    {
      filled_record 245
      filled_record 132
      filled_record 007
      printf '\xe9\x0c\x81\xff\xfe\x80\xc0\x00'
      head -c 1016 /dev/zero | tr '\0' '\245'
      filled_record 377
    } >"$run/messages.daf"
    keep_before gls daf
    run_catforge
    expect_status 1
    expect_stderr_empty
    {
      for _ in 1 2; do
        printf '\r\n *** FATAL    ERROR 1 from USER.  A %s line was not preceeded\r\n' "'message_number='"
        printf ' ***          by a %s line, near line 4.\r\n' "'message='"
      done
      printf '\r\n *** WARNING  ERROR 1 from CATFORGE.  abc  \r\n'
      printf '\r\n *** WARNING  ERROR 2 from CATFORGE.  \a\a\a\a\r\n'
      printf '\r\n *** WARNING  ERROR 3 from CATFORGE.  \xe9\x00\xc0\x80\xfe    \r\n'
      summary 2
    } >"$work/expected.stdout"
    expect_stdout "$work/expected.stdout"
    { record '\x04\x00\x00\x00\x08\x00\x00\x00'; abc_record; tail -c 3072 "$work/daf.before"; } \
      >"$work/expected.daf"
    expect_same_file "messages.daf" "$work/expected.daf" "$run/messages.daf"
    expect_unchanged gls
    ;;

  *)
    echo "run_faults.sh: unknown case $case_name" >&2
    exit 2
    ;;
esac
finish
