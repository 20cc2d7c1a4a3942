#!/usr/bin/env bash
# The command line, one row per argument line: the exit status, the first
# line of standard error (or of standard output where it says so), and which
# files exist afterwards.
#   run_cli_table.sh CATFORGE SCRATCH_DIR
set -uo pipefail
binary=$(realpath "$1")
scratch=$2
export LC_ALL=C

# A clean catalogue, one with a defect (line 2 is a text line for no number:
# a FATAL diagnostic), and a copy of the clean one under other names.
make_full() {
  printf 'message_number = 1\nmessage = %s\nmessage_number = 2\nmessage = %s\n' \
    "'First %(I1).'" "'Second.'" >"$1/messages.gls"
  printf 'message_number = 1\nmessage = %s\nmessage = %s\n' "'One.'" "'Two.'" >"$1/bad.gls"
  mkdir "$1/sub"
  cp "$1/messages.gls" "$1/sub/messages.gls"
  cp "$1/messages.gls" "$1/-q.gls"
  printf 'message_number = 1\nmessage = %s\nmessage_number = 3\nmessage = %s\n' "'One.'" "'Three.'" \
    >"$1/gap.gls"
}

# A FIFO and a directory where a message file is expected, beside the full setup.
make_special() {
  make_full "$1"
  mkfifo "$1/fifo.daf"
  mkdir "$1/dir.daf"
}

# setup | arguments | stdin (closed: none) | status | first line of stderr (out: of stdout) | must exist | must not exist
table=$(
  cat <<'ROWS'
full  | --help                 | -             | 0  | out:Usage: catforge [OPTION]... [CATALOGUE] |                   | messages.daf
full  | -h                     | -             | 0  | out:Usage: catforge [OPTION]... [CATALOGUE] |                   | messages.daf
full  | --version              | -             | 0  | out:catforge 0.2.0                          |                   | messages.daf
empty | -V                     | -             | 0  | out:catforge 0.2.0                          |                   | messages.gls messages.daf
empty | --bogus                | -             | 64 | catforge: unrecognized option '--bogus'     |                   | messages.gls messages.daf
empty | -x                     | -             | 64 | catforge: invalid option '-x'               |                   | messages.gls messages.daf
empty | -o                     | -             | 64 | catforge: option '-o' requires an argument  |                   | messages.gls messages.daf
full  | --output               | -             | 64 | catforge: option '--output' requires an argument |              | messages.daf
full  | messages.gls bad.gls   | -             | 64 | catforge: too many operands, from 'bad.gls' |                   | messages.daf
full  | --check --dump         | -             | 64 | catforge: --check, --dump and --decompile exclude each other | | messages.daf
full  | --dump messages.gls    | -             | 64 | catforge: --dump and --decompile read a message file, not a catalogue: 'messages.gls' | | messages.daf
full  | --help=x               | -             | 64 | catforge: unrecognized option '--help=x'    |                   | messages.daf
full  | -- -q.gls              | -             | 0  | out:                                        | messages.daf      |
full  | -q -- -q.gls           | -             | 0  |                                             | messages.daf      |
full  | -C sub                 | -             | 0  | out:                                        | sub/messages.daf  | messages.daf
full  | -C nowhere             | -             | 2  | catforge: error: nowhere: No such file or directory | | messages.daf
full  | -o out.daf             | -             | 0  | out:                                        | out.daf           | messages.daf
full  | --output=sub/out.daf bad.gls | -       | 1  | out:                                        | sub/out.daf       | messages.daf
full  | -o messages.gls messages.gls | -     | 2  | catforge: error: messages.gls: it is the catalogue itself | messages.gls | messages.daf
full  | -o messages.gls -       | messages.gls | 2 | catforge: error: messages.gls: it is the catalogue itself | messages.gls | messages.daf
empty | missing.gls            | -             | 2  | catforge: error: missing.gls: No such file or directory | | missing.gls messages.daf messages.gls
empty | -q                     | -             | 2  | catforge: error: messages.gls: No such file or directory | | messages.gls messages.daf
full  | -                      | messages.gls  | 0  | out:                                        | messages.daf      |
full  | -q                     | -             | 0  |                                             | messages.daf      |
full  | -q bad.gls             | -             | 1  | out:                                        | messages.daf      |
empty | --dump                 | -             | 2  | catforge: error: messages.daf: No such file or directory |             | messages.daf messages.gls
empty | --decompile=x.daf      | -             | 2  | catforge: error: x.daf: No such file or directory |                   | x.daf messages.gls
full  | --check                | -             | 0  |                                             |                   | messages.daf
full  | -c bad.gls             | -             | 1  | bad.gls:3:1: error: 'message=' line without a 'message_number=' line before it [catforge-text-without-number] | | messages.daf
full  | --check gap.gls         | -             | 0  | gap.gls:3:18: warning: numbering jumps from 1 to 3: number 2 is missing and will read as the text of message 1 [catforge-number-gap] | | messages.daf
full  | --check --werror gap.gls | -           | 1  | gap.gls:3:18: warning: numbering jumps from 1 to 3: number 2 is missing and will read as the text of message 1 [catforge-number-gap] | | messages.daf
full  | --check -Wno-number-gap --werror gap.gls | - | 0 |                                 |                   | messages.daf
full  | --check --werror -Wno-error=number-gap gap.gls | - | 0 | gap.gls:3:18: warning: numbering jumps from 1 to 3: number 2 is missing and will read as the text of message 1 [catforge-number-gap] | | messages.daf
full  | --check -Werror=number-gap gap.gls | -  | 1  | gap.gls:3:18: warning: numbering jumps from 1 to 3: number 2 is missing and will read as the text of message 1 [catforge-number-gap] | | messages.daf
full  | --check -Werror=number-gap -Wno-number-gap gap.gls | - | 0 |                       |                   | messages.daf
full  | --check -Wno-number-gap -Wnumber-gap gap.gls | - | 0 | gap.gls:3:18: warning: numbering jumps from 1 to 3: number 2 is missing and will read as the text of message 1 [catforge-number-gap] | | messages.daf
full  | --check -W no-number-gap --werror gap.gls | - | 0 |                                |                   | messages.daf
full  | --check -Werror gap.gls | -            | 1  | gap.gls:3:18: warning: numbering jumps from 1 to 3: number 2 is missing and will read as the text of message 1 [catforge-number-gap] | | messages.daf
full  | --check --werror -Wno-error gap.gls | - | 0  | gap.gls:3:18: warning: numbering jumps from 1 to 3: number 2 is missing and will read as the text of message 1 [catforge-number-gap] | | messages.daf
full  | --check -Wno-error=number-gap bad.gls | - | 1 | bad.gls:3:1: error: 'message=' line without a 'message_number=' line before it [catforge-text-without-number] | | messages.daf
full  | --check -Wbogus gap.gls | -            | 64 | catforge: '-Wbogus': no warning is named 'bogus' (--help lists them) | | messages.daf
full  | --check -Werror=catforge-number-gap gap.gls | - | 64 | catforge: '-Werror=catforge-number-gap': no warning is named 'catforge-number-gap' (--help lists them) | | messages.daf
full  | --check -Wno-undecodable-text gap.gls | - | 64 | catforge: '-Wno-undecodable-text': catforge-undecodable-text is an error, and only warnings can be tuned | | messages.daf
full  | --check -Werror=number-order gap.gls | - | 64 | catforge: '-Werror=number-order': catforge-number-order is an error, and only warnings can be tuned | | messages.daf
full  | --check -W             | -             | 64 | catforge: option '-W' requires an argument  |                   | messages.daf
full  | -Wno-number-gap gap.gls | -            | 64 | catforge: -Wno-number-gap needs --check     |                   | messages.daf
full  | --reference=man -Werror=comment | -    | 64 | catforge: -Werror=comment needs --check     |                   | messages.daf
full  | --check -              | bad.gls       | 1  | <stdin>:3:1: error: 'message=' line without a 'message_number=' line before it [catforge-text-without-number] | | messages.daf
special | --dump=fifo.daf      | -             | 2  | catforge: error: fifo.daf: not a regular file|                   | messages.daf
special | --decompile=fifo.daf | -             | 2  | catforge: error: fifo.daf: not a regular file|                   | messages.daf
special | --dump=dir.daf       | -             | 2  | catforge: error: dir.daf: Is a directory|                   | messages.daf
special | --decompile=dir.daf  | -             | 2  | catforge: error: dir.daf: Is a directory|                   | messages.daf
full  | -q -                   | closed        | 2  | catforge: error: standard input: Bad file descriptor | | messages.daf
full  | --check -              | closed        | 2  | catforge: error: standard input: Bad file descriptor | | messages.daf
full  | --che bad.gls          | -             | 1  | bad.gls:3:1: error: 'message=' line without a 'message_number=' line before it [catforge-text-without-number] | | messages.daf
full  | --check --diagnostics-format=json bad.gls | - | 1 | out:[                                   |                   | messages.daf
full  | --check --diagnostics-format=sarif gap.gls | - | 0 | out:{"$schema":"https://json.schemastore.org/sarif-2.1.0.json","version":"2.1.0","runs":[{"tool":{"driver":{"name":"catforge","version":"0.2.0","rules":[{"id":"catforge-number-gap","name":"number-gap","defaultConfiguration":{"level":"warning"},"properties":{"option":"-Wnumber-gap"}}]}},"columnKind":"unicodeCodePoints","results":[ | | messages.daf
full  | --werror               | -             | 64 | catforge: --werror needs --check            |                   | messages.daf
full  | --werror --dump        | -             | 64 | catforge: --werror needs --check            |                   | messages.daf
full  | --diagnostics-format=json | -          | 64 | catforge: --diagnostics-format needs --check |                  | messages.daf
full  | --check --diagnostics-format=xml | -   | 64 | catforge: --diagnostics-format takes text, json or sarif, not 'xml' | | messages.daf
full  | --color                | -             | 64 | catforge: --color needs --check             |                   | messages.daf
full  | --check --color=sometimes | -          | 64 | catforge: --color takes auto, always or never, not 'sometimes' | | messages.daf
full  | --check -o out.daf     | -             | 64 | catforge: --output cannot be used with --check, which writes no message file | | messages.daf out.daf
full  | --dump -o out.daf      | -             | 64 | catforge: --output cannot be used with --dump, which writes no message file | | messages.daf out.daf
full  | --decompile --output=out.daf | -       | 64 | catforge: --output cannot be used with --decompile, which writes no message file | | messages.daf out.daf
full  | --check --fresh        | -             | 64 | catforge: --fresh cannot be used with --check, which writes no message file | | messages.daf
full  | -o - messages.gls      | -             | 64 | catforge: the message file cannot be standard output ('-o -'): standard output holds the listing | | messages.daf -
full  | --d                    | -             | 64 | catforge: option '--d' is ambiguous; possibilities: '--directory' '--dump' '--decompile' '--diagnostics-format' | | messages.daf
full  | --c=x                  | -             | 64 | catforge: option '--c' is ambiguous; possibilities: '--check' '--color' | | messages.daf
full  | --version messages.gls | -             | 64 | catforge: --version takes no operand: 'messages.gls' |          | messages.daf
full  | bad.gls --help         | -             | 64 | catforge: --help takes no operand: 'bad.gls' |                  | messages.daf
full  | --fresh -q             | -             | 0  |                                             | messages.daf      |
full  | --fresh                | -             | 0  | out:                                        | messages.daf      |
full  | --reference=markdown   | -             | 0  | out:# Error messages of messages.gls        |                   | messages.daf
full  | --reference=markdown -o - | -          | 0  | out:# Error messages of messages.gls        |                   | messages.daf -
full  | --reference=html -     | messages.gls  | 0  | out:<!DOCTYPE html>                         |                   | messages.daf
full  | --reference=man -o ref.7 | -           | 0  |                                             | ref.7             | messages.daf
full  | --reference=man bad.gls | -            | 1  | bad.gls:3:1: error: 'message=' line without a 'message_number=' line before it [catforge-text-without-number] | | messages.daf
full  | --reference=html -o ref.html bad.gls | - | 1 | bad.gls:3:1: error: 'message=' line without a 'message_number=' line before it [catforge-text-without-number] | ref.html | messages.daf
full  | --reference=man -o nowhere/ref.7 | -   | 2  | catforge: error: nowhere/ref.7: No such file or directory |            | messages.daf nowhere
empty | --reference=man        | -             | 2  | catforge: error: messages.gls: No such file or directory | | messages.gls messages.daf
full  | --reference=markdown --from=messages.gls | - | 2 | catforge: error: messages.gls: not a message file: its size is not a whole number of 1024-byte records (a cut file?) | | messages.daf
full  | --reference=html --from=gone.daf -o ref.html | - | 2 | catforge: error: gone.daf: No such file or directory | | ref.html gone.daf messages.daf
special | --reference=man --from=fifo.daf | - | 2  | catforge: error: fifo.daf: not a regular file|                   | messages.daf
special | --reference=man --from=dir.daf | -  | 2  | catforge: error: dir.daf: Is a directory|                   | messages.daf
full  | --reference=man -o messages.gls | -   | 2  | catforge: error: messages.gls: it is the catalogue the reference is read from | messages.gls | messages.daf
full  | --reference=man -o ./bad.gls bad.gls | - | 2 | catforge: error: ./bad.gls: it is the catalogue the reference is read from | bad.gls | messages.daf
full  | --reference=pdf        | -             | 64 | catforge: --reference takes markdown, man or html, not 'pdf' |  | messages.daf
full  | --reference=           | -             | 64 | catforge: --reference takes markdown, man or html, not '' |     | messages.daf
full  | --reference            | -             | 64 | catforge: option '--reference' requires an argument |           | messages.daf
full  | --reference=man --check | -            | 64 | catforge: --reference cannot be used with --check, --dump or --decompile | | messages.daf
full  | --dump --reference=man | -             | 64 | catforge: --reference cannot be used with --check, --dump or --decompile | | messages.daf
full  | --from=x.daf           | -             | 64 | catforge: --from needs --reference          |                   | messages.daf
full  | --dump --from=x.daf    | -             | 64 | catforge: --from needs --reference          |                   | messages.daf
full  | --reference=man --from= | -            | 64 | catforge: --from needs a message file name  |                   | messages.daf
full  | --reference=html --from=x.daf messages.gls | - | 64 | catforge: --from reads a message file in place of CATALOGUE: 'messages.gls' | | messages.daf
full  | --reference=man --fresh | -            | 64 | catforge: --fresh cannot be used with --reference, which writes no message file | | messages.daf
full  | --reference=man --werror | -           | 64 | catforge: --werror needs --check            |                   | messages.daf
full  | --title=Solver -o t.daf | -            | 0  | out:                                        | t.daf             | messages.daf
full  | --ti=Solver --fresh    | -             | 0  | out:                                        | messages.daf      |
full  | --reference=markdown --title=Solver | - | 0 | out:# Error messages of Solver              |                   | messages.daf
full  | --reference=markdown --title=*Solver*_2 | - | 0 | out:# Error messages of \*Solver\*\_2   |                   | messages.daf
full  | --title                | -             | 64 | catforge: option '--title' requires an argument |               | messages.daf
full  | --title=               | -             | 64 | catforge: --title needs a text              |                   | messages.daf
full  | --base=gap.gls         | -             | 64 | catforge: --base needs the CATALOGUE of the translation | | messages.daf
full  | --base= gap.gls        | -             | 64 | catforge: --base needs a catalogue name     |                   | messages.daf
full  | --dump --base=messages.gls | -         | 64 | catforge: --base cannot be used with --dump, which compiles no translation | | messages.daf
full  | --decompile --base=messages.gls | -    | 64 | catforge: --base cannot be used with --decompile, which compiles no translation | | messages.daf
full  | --reference=man --base=messages.gls gap.gls | - | 64 | catforge: --base cannot be used with --reference, which compiles no translation | | messages.daf
full  | --reference=markdown --language=de | -  | 0  | out:# Error messages of messages.gls        |                   | messages.daf
full  | --reference=html --language=pt_BR -o ref.html | - | 0 |                                  | ref.html          | messages.daf
full  | --reference=html --language=de.UTF-8 | - | 64 | catforge: --language takes a language tag such as de or pt-BR, not 'de.UTF-8' | | messages.daf
full  | --reference=man --language=1de | -     | 64 | catforge: --language takes a language tag such as de or pt-BR, not '1de' | | messages.daf
full  | --reference=man --language= | -        | 64 | catforge: --language takes a language tag such as de or pt-BR, not '' | | messages.daf
full  | --check --language=de  | -             | 64 | catforge: --language needs --reference      |                   | messages.daf
full  | --base=messages.gls -    | gap.gls     | 64 | catforge: --base cannot read the translation from standard input ('-') | | messages.daf
full  | -q --base=gap.gls -o de.daf messages.gls | - | 1 | messages.gls:1:1: warning: the translation lacks 1 of the base's messages, which read in the base's text: 3 [catforge-translation-missing] | | de.daf messages.daf
full  | -q --base=gap.gls -o de.daf gap.gls | - | 0 | gap.gls:2:1: note: message 1 is the base's text unchanged: it is not counted as translated [catforge-translation-identical] | de.daf | messages.daf
full  | --check --base=gap.gls messages.gls | - | 1 | messages.gls:1:1: warning: the translation lacks 1 of the base's messages, which read in the base's text: 3 [catforge-translation-missing] | | messages.daf
full  | --check -Wno-translation-missing --werror --base=gap.gls gap.gls | - | 0 | gap.gls:2:1: note: message 1 is the base's text unchanged: it is not counted as translated [catforge-translation-identical] | | messages.daf
full  | --check --base=gap.gls --diagnostics-format=json gap.gls | - | 0 | out:[                            |                   | messages.daf
full  | --base=- gap.gls       | messages.gls  | 2  | catforge: error: -: the base cannot be standard input | | messages.daf
full  | --title=x --check      | -             | 64 | catforge: --title cannot be used with --check, which prints no banner and no title | | messages.daf
full  | --dump --title=x       | -             | 64 | catforge: --title cannot be used with --dump, which prints no banner and no title | | messages.daf
full  | --decompile --title=x  | -             | 64 | catforge: --title cannot be used with --decompile, which prints no banner and no title | | messages.daf
full  | -q --title=x           | -             | 64 | catforge: --title cannot be used with --quiet, which prints no banner |  | messages.daf
ROWS
)

trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  printf '%s' "${s%"${s##*[![:space:]]}"}"
}

failures=0
row=0
rm -rf "$scratch"
while IFS='|' read -r setup args input status first exist absent; do
  row=$((row + 1))
  setup=$(trim "$setup") args=$(trim "$args") input=$(trim "$input")
  status=$(trim "$status") first=$(trim "$first") exist=$(trim "$exist") absent=$(trim "$absent")
  dir=$scratch/$row
  mkdir -p "$dir"
  [[ $setup == full ]] && make_full "$dir"
  [[ $setup == special ]] && make_special "$dir"
  stdin=/dev/null
  [[ $input != - && $input != closed ]] && stdin=$dir/$input
  read -r -a argv <<<"$args"
  got=0
  # A time limit: a FIFO opened for reading must not hang the table.
  if [[ $input == closed ]]; then
    (cd "$dir" && exec timeout 20 "$binary" "${argv[@]}" <&- >"$scratch/$row.out" \
      2>"$scratch/$row.err") || got=$?
  else
    (cd "$dir" && exec timeout 20 "$binary" "${argv[@]}" <"$stdin" >"$scratch/$row.out" \
      2>"$scratch/$row.err") || got=$?
  fi
  problems=()
  [[ $got == "$status" ]] || problems+=("exit status $got, expected $status")
  if [[ $first == out:* ]]; then
    want=${first#out:}
    have=$(head -n 1 "$scratch/$row.out" | tr -d '\r')
    [[ -z $want || $have == "$want" ]] ||
      problems+=("first line of standard output: '$have', expected '$want'")
    [[ -s $scratch/$row.err ]] && problems+=("standard error not empty: $(head -n 1 "$scratch/$row.err")")
  else
    have=$(head -n 1 "$scratch/$row.err" | tr -d '\r')
    [[ $have == "$first" ]] || problems+=("first line of standard error: '$have', expected '$first'")
  fi
  if ((status == 64)); then
    second=$(sed -n 2p "$scratch/$row.err")
    [[ $second == "Try 'catforge --help'." ]] || problems+=("second line of standard error: '$second'")
    [[ $(wc -l <"$scratch/$row.err") == 2 ]] || problems+=("standard error is not two lines")
  fi
  for f in $exist; do [[ -e $dir/$f ]] || problems+=("$f does not exist"); done
  for f in $absent; do [[ ! -e $dir/$f ]] || problems+=("$f exists"); done
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    echo "FAIL row $row (catforge $args):"
    printf '  %s\n' "${problems[@]}"
  fi
done <<<"$table"

# The failures of cli.table, each in a fresh directory that an unprivileged
# user may enter (under TMPDIR, with its own copy of the program): the whole
# of standard error is the row's one line, and standard output is empty.
make_failures() {
  printf 'message_number = 1\nmessage = %s\n' "'One.'" >"$1/messages.gls"
  (cd "$1" && "$binary" -q -o compiled.daf messages.gls)
  printf 'hello\n' >"$1/notes.txt"
  mkdir "$1/dir" "$1/closed" "$1/ro"
  mkfifo "$1/fifo"
  cp "$1/messages.gls" "$1/noread.gls"
  cp "$1/compiled.daf" "$1/noread.daf"
  cp "$1/compiled.daf" "$1/ro.daf"
  chmod 000 "$1/noread.gls" "$1/noread.daf" "$1/closed"
  chmod 555 "$1/ro"
  chmod 444 "$1/ro.daf"
  chmod 777 "$1"
}
# The names in the directory and the contents of its files.
fixture_state() {
  (
    cd "$1" || exit 1
    chmod 444 noread.gls noread.daf
    ls -A
    cksum messages.gls compiled.daf notes.txt noread.gls noread.daf ro.daf
    chmod 000 noread.gls noread.daf
  )
}
# As root, the user nobody; as anyone else, that user already lacks the rights.
other=()
other_usable=1
if [[ $(id -u) -eq 0 ]]; then
  if command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    other=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  else
    other_usable=0
    echo "note: the rows run as another user are left out: setpriv cannot switch to nobody"
  fi
fi
failure_root=$(mktemp -d "${TMPDIR:-/tmp}/catforge-cli.XXXXXX")
chmod 755 "$failure_root"
cp "$binary" "$failure_root/catforge"
failure_rows=0
while IFS='|' read -r who args status want absent; do
  [[ -z ${who// /} || $who == \#* ]] && continue
  who=$(trim "$who") args=$(trim "$args") status=$(trim "$status") want=$(trim "$want")
  absent=$(trim "$absent")
  [[ $who == other ]] && ((!other_usable)) && continue
  failure_rows=$((failure_rows + 1))
  dir=$failure_root/$failure_rows
  mkdir "$dir"
  make_failures "$dir"
  prefix=()
  [[ $who == other ]] && prefix=("${other[@]}")
  read -r -a argv <<<"$args"
  files_before=$(fixture_state "$dir")
  got=0
  (cd "$dir" && exec "${prefix[@]}" timeout 20 "$failure_root/catforge" "${argv[@]}" </dev/null \
    >"$failure_root/out" 2>"$failure_root/err") || got=$?
  problems=()
  # A failure leaves every file of the directory as it was.
  [[ $(fixture_state "$dir") == "$files_before" ]] ||
    problems+=("the directory changed: $(cd "$dir" && ls -A | tr '\n' ' ')")
  [[ $got == "$status" ]] || problems+=("exit status $got, expected $status")
  printf '%s\n' "$want" | cmp -s - "$failure_root/err" ||
    problems+=("standard error: '$(cat -A "$failure_root/err")', expected '$want'")
  [[ -s $failure_root/out ]] && problems+=("standard output not empty: $(head -n 1 "$failure_root/out")")
  for f in $absent; do [[ ! -e $dir/$f ]] || problems+=("$f exists"); done
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    echo "FAIL cli.table row $failure_rows (catforge $args, as $who):"
    printf '  %s\n' "${problems[@]}"
  fi
done <"$(dirname "${BASH_SOURCE[0]}")/cli.table"
chmod -R u+rwX "$failure_root"
rm -rf "$failure_root"
((failure_rows > 0)) || {
  failures=$((failures + 1))
  echo "FAIL: cli.table gave no row"
}

# A FIFO or a pipe named as the catalogue is read as it comes: the compile,
# the check and the reference read what its writer gives, as from the file.
dir=$scratch/fifo_catalogue
mkdir -p "$dir"
make_full "$dir"
mkfifo "$dir/pipe.gls"
(cd "$dir" && "$binary" -q -o file.daf messages.gls)
feed() { (cd "$dir" && exec timeout 20 sh -c 'cat messages.gls >pipe.gls') & }
feed
got=0
(cd "$dir" && exec timeout 20 "$binary" -q -o fifo.daf pipe.gls) || got=$?
wait
[[ $got == 0 ]] && cmp -s "$dir/file.daf" "$dir/fifo.daf" || {
  failures=$((failures + 1))
  echo "FAIL: a FIFO as the catalogue: status $got, or another file than from the file"
}
feed
got=0
(cd "$dir" && exec timeout 20 "$binary" --check pipe.gls 2>"$dir/check.err") || got=$?
wait
[[ $got == 0 && ! -s $dir/check.err ]] || {
  failures=$((failures + 1))
  echo "FAIL: --check of a FIFO: status $got, $(head -n 1 "$dir/check.err")"
}
feed
got=0
(cd "$dir" && exec timeout 20 "$binary" --reference=markdown pipe.gls >"$dir/ref.md") || got=$?
wait
[[ $got == 0 && $(head -n 1 "$dir/ref.md") == "# Error messages of pipe.gls" ]] || {
  failures=$((failures + 1))
  echo "FAIL: --reference of a FIFO: status $got, $(head -n 1 "$dir/ref.md")"
}
got=0
(cd "$dir" && exec timeout 20 "$binary" -q -o substituted.daf <(cat messages.gls)) || got=$?
[[ $got == 0 ]] && cmp -s "$dir/file.daf" "$dir/substituted.daf" || {
  failures=$((failures + 1))
  echo "FAIL: a catalogue from <(cat messages.gls): status $got, or another file than from the file"
}

# --title: the banner's line names the library, and nothing else of the
# output changes.
dir=$scratch/title
mkdir -p "$dir"
make_full "$dir"
mask_time() { sed 's/^ ccyymmdd = [0-9]\{8\} hhmmss.sss = [0-9]\{6\}\.[0-9]\{3\}\r$/ ccyymmdd = TIME\r/' "$1"; }
banner_of() { # banner_of TITLE: the first banner line, worked out from the banner's words
  printf ' This %s error message file created: \r\n' "$1"
}
(cd "$dir" && "$binary" messages.gls >plain.out 2>plain.err)
for title in 'Solver Library' $'Biblioth\xc3\xa8que \xe2\x80\x94 v2' "$(printf 'x%.0s' {1..80})"; do
  got=0
  (cd "$dir" && "$binary" --title="$title" messages.gls >titled.out 2>titled.err) || got=$?
  banner_of 'ZQ Library F90' >"$dir/plain.banner"
  banner_of "$title" >"$dir/titled.banner"
  [[ $(grep -cxF -f "$dir/titled.banner" "$dir/titled.out") == 1 ]] &&
    ! grep -q 'ZQ Library F90' "$dir/titled.out" &&
    [[ $got == 0 ]] && cmp -s "$dir/plain.err" "$dir/titled.err" &&
    diff <(mask_time "$dir/plain.out" | sed "s/^$(cat "$dir/plain.banner")\$/BANNER/") \
      <(mask_time "$dir/titled.out" | sed "s/^$(sed 's/[][\\/.*^$]/\\&/g' "$dir/titled.banner")\$/BANNER/") >/dev/null || {
    failures=$((failures + 1))
    echo "FAIL: --title='$title': status $got, or the output differs beyond the banner:"
    diff <(mask_time "$dir/plain.out") <(mask_time "$dir/titled.out") | cat -A | head -n 8
  }
done
[[ $(grep -c ' This ZQ Library F90 error message file created: '$'\r''$' "$dir/plain.out") == 1 ]] || {
  failures=$((failures + 1))
  echo "FAIL: without --title the banner does not name ZQ Library F90"
}

# What --title refuses: what would break the banner's one line, or would
# show otherwise on a page than on a terminal.
x81=$(printf 'x%.0s' {1..81})
e41=$(printf '\xc3\xa9%.0s' {1..41})
while IFS='|' read -r title reason; do
  title=$(printf '%b' "$title")
  got=0
  (cd "$dir" && "$binary" --title="$title" -o refused.daf messages.gls >refused.out 2>refused.err) || got=$?
  printf 'catforge: %s\nTry %s.\n' "$reason" "'catforge --help'" >"$dir/refused.want"
  [[ $got == 64 && ! -s $dir/refused.out && ! -e $dir/refused.daf ]] &&
    cmp -s "$dir/refused.want" "$dir/refused.err" || {
    failures=$((failures + 1))
    echo "FAIL: --title=$(printf '%q' "$title"): status $got, $(cat -A "$dir/refused.err")"
  }
done <<REFUSED
   |--title needs a text
a\tb|--title cannot hold a control character (U+0009)
a\nb|--title cannot hold a control character (U+000A)
a\rb|--title cannot hold a control character (U+000D)
\033[31mred|--title cannot hold a control character (U+001B)
a\177|--title cannot hold a control character (U+007F)
a\302\205b|--title cannot hold a control character (U+0085)
a\302\233b|--title cannot hold a control character (U+009B)
a\342\200\250b|--title cannot hold a control character (U+2028)
a\342\200\251b|--title cannot hold a control character (U+2029)
caf\351|--title takes UTF-8 text
\300\257|--title takes UTF-8 text
\355\240\200|--title takes UTF-8 text
\303|--title takes UTF-8 text
$x81|--title takes at most 80 bytes, not 81
$e41|--title takes at most 80 bytes, not 82
REFUSED

# What -q leaves out and what it keeps: the same file, the diagnostics of the
# compile, none of the listing, banner or statistics.
dir=$scratch/quiet
mkdir -p "$dir/plain" "$dir/quiet"
make_full "$dir/plain"
make_full "$dir/quiet"
(cd "$dir/plain" && "$binary" bad.gls >out.txt 2>&1)
(cd "$dir/quiet" && "$binary" -q bad.gls >out.txt 2>&1)
cmp -s "$dir/plain/messages.daf" "$dir/quiet/messages.daf" || {
  failures=$((failures + 1))
  echo "FAIL: -q writes a different message file"
}
printf '\r\n *** FATAL    ERROR 4 from USER.  A %s line was not preceeded by a\r\n ***          %s line, near line 3.\r\n' \
  "'message='" "'message_number='" >"$dir/expected"
cmp -s "$dir/expected" "$dir/quiet/out.txt" || {
  failures=$((failures + 1))
  echo "FAIL: -q output differs from the diagnostic alone:"
  diff <(cat -A "$dir/expected") <(cat -A "$dir/quiet/out.txt")
}
grep -q 'from CATFORGE' "$dir/plain/out.txt" || {
  failures=$((failures + 1))
  echo "FAIL: the run without -q lists nothing"
}

# Names from the command line are used as given, blanks and all.
dir=$scratch/names
mkdir -p "$dir"
make_full "$dir"
cp "$dir/messages.gls" "$dir/ lead.gls"
(cd "$dir" && "$binary" -q -o ' out.daf' ' lead.gls' >/dev/null 2>&1) &&
  [[ -f "$dir/ out.daf" && ! -e $dir/out.daf ]] || {
  failures=$((failures + 1))
  echo "FAIL: -o ' out.daf' ' lead.gls' did not write ' out.daf' from ' lead.gls'"
}
got=0
(cd "$dir" && "$binary" -q 'messages.gls ' >/dev/null 2>"$dir/err") || got=$?
[[ $got == 2 && $(tr -d '\r' <"$dir/err") == "catforge: error: messages.gls : No such file or directory" ]] || {
  failures=$((failures + 1))
  echo "FAIL: 'messages.gls ' was not taken as given: status $got, $(cat "$dir/err")"
}
(cd "$dir" && "$binary" '--dump= out.daf' >"$dir/dump" 2>&1) && grep -q '^1 ' "$dir/dump" || {
  failures=$((failures + 1))
  echo "FAIL: --dump=' out.daf' does not read ' out.daf'"
}

# A name holding a line end stays on the one line of the diagnostic, quoted.
got=0
(cd "$dir" && "$binary" -q -o $'no\nwhere/x.daf' messages.gls >/dev/null 2>"$dir/err") || got=$?
[[ $got == 2 && $(wc -l <"$dir/err") == 1 &&
  $(tr -d '\r' <"$dir/err") == "catforge: error: 'no\\nwhere/x.daf': No such file or directory" ]] || {
  failures=$((failures + 1))
  echo "FAIL: a name with a line end: status $got, $(cat -A "$dir/err")"
}

# A catalogue whose last number has no text: the header counts a record the
# file does not hold, and --dump still reads the file (message 1 is abc and
# two blanks of padding).
mkdir -p "$dir/short"
printf "message_number=1\nmessage='abc'\nmessage_number=2\n" >"$dir/short/messages.gls"
got=0
(cd "$dir/short" && "$binary" -q messages.gls >/dev/null 2>&1) || got=$?
dumped=$(cd "$dir/short" && "$binary" --dump 2>&1) && [[ $got == 1 && $dumped == "1 0 0 8 abc  " ]] || {
  failures=$((failures + 1))
  echo "FAIL: a file counting an unwritten record: compile status $got, dump '$dumped'"
}

# A closed standard input named as the catalogue: status 2, the earlier file kept.
dir=$scratch/closed_stdin
mkdir -p "$dir"
make_full "$dir"
(cd "$dir" && "$binary" -q >/dev/null 2>&1)
cp "$dir/messages.daf" "$dir/before.daf"
got=0
(cd "$dir" && exec "$binary" -q - <&- >/dev/null 2>/dev/null) || got=$?
[[ $got == 2 ]] && cmp -s "$dir/before.daf" "$dir/messages.daf" || {
  failures=$((failures + 1))
  echo "FAIL: a closed standard input: status $got, or the earlier file changed"
}

# --help and --version that cannot be written: status 2 and one line saying why.
for option in --help --version; do
  for target in full closed; do
    got=0
    if [[ $target == full ]]; then
      "$binary" "$option" >/dev/full 2>"$scratch/help.err" || got=$?
      want="catforge: error: standard output: No space left on device"
    else
      (exec "$binary" "$option" >&- 2>"$scratch/help.err") || got=$?
      want="catforge: error: standard output: Bad file descriptor"
    fi
    [[ $got == 2 && $(cat "$scratch/help.err") == "$want" ]] || {
      failures=$((failures + 1))
      echo "FAIL: $option to a $target standard output: status $got, standard error '$(cat "$scratch/help.err")'"
    }
  done
done

# The catalogue named "-" is standard input: the same file as from the file.
dir=$scratch/stdin
mkdir -p "$dir/a" "$dir/b"
make_full "$dir/a"
make_full "$dir/b"
(cd "$dir/a" && "$binary" -q messages.gls </dev/null) &&
  (cd "$dir/b" && "$binary" -q - <messages.gls) &&
  cat "$dir/b/messages.gls" | (cd "$dir/b" && "$binary" -q -o piped.daf -)
for f in messages.daf piped.daf; do
  cmp -s "$dir/a/messages.daf" "$dir/b/$f" || {
    failures=$((failures + 1))
    echo "FAIL: the catalogue from standard input compiles to a different $f"
  }
done

# --dump of a compiled file, one line per message: number, key counts,
# stored length, the stored text with its padding.
dir=$scratch/dump
mkdir -p "$dir"
make_full "$dir"
(cd "$dir" && "$binary" -q && "$binary" --dump >dump.txt 2>dump.err) || {
  failures=$((failures + 1))
  echo "FAIL: --dump failed: $(cat "$dir/dump.err")"
}
printf '1 1 0 16 First %%(I1). \n2 0 0 12 Second.  \n' >"$dir/expected"
cmp -s "$dir/expected" "$dir/dump.txt" || {
  failures=$((failures + 1))
  echo "FAIL: --dump output differs:"
  diff <(cat -A "$dir/expected") <(cat -A "$dir/dump.txt")
}

# --dump and --decompile refuse what is no message file: a catalogue, a file
# cut inside a record, an empty file, a text of whole records (its "header"
# holds text); exit 2, one line.
dir=$scratch/not_daf
mkdir -p "$dir"
make_full "$dir"
(cd "$dir" && "$binary" -q && head -c 1023 messages.daf >cut1023.daf &&
  head -c 2500 messages.daf >cut2500.daf && : >empty.daf &&
  head -c 2048 /dev/zero | tr '\0' 'x' >text.daf)
while IFS='|' read -r file reason; do
  for mode in dump decompile; do
    status=0
    (cd "$dir" && "$binary" --$mode="$file" >out.txt 2>err.txt) || status=$?
    want="catforge: error: $file: not a message file: $reason"
    [[ $status == 2 && $(cat "$dir/err.txt") == "$want" && ! -s $dir/out.txt ]] || {
      failures=$((failures + 1))
      echo "FAIL: --$mode=$file: status $status, '$(cat "$dir/err.txt")', expected 2 and '$want'"
    }
  done
done <<'FILES'
messages.gls|its size is not a whole number of 1024-byte records (a cut file?)
cut1023.daf|its size is not a whole number of 1024-byte records (a cut file?)
cut2500.daf|its size is not a whole number of 1024-byte records (a cut file?)
empty.daf|it is empty
text.daf|record 1 holds more than a header
FILES

# --decompile proves what it wrote: a record past the header's count that
# no catalogue gives back (a zero record that an earlier run left) is named,
# with exit 1.
dir=$scratch/proof
mkdir -p "$dir"
make_full "$dir"
(cd "$dir" && "$binary" -q && head -c 1024 /dev/zero >>messages.daf)
status=0
(cd "$dir" && "$binary" --decompile >back.gls 2>err.txt) || status=$?
want="catforge: error: messages.daf: the catalogue written compiles to another file: record 4 (message 3) differs"
[[ $status == 1 && $(cat "$dir/err.txt") == "$want" ]] || {
  failures=$((failures + 1))
  echo "FAIL: the proof of --decompile: status $status, '$(cat "$dir/err.txt")'"
}

# Pieces of a long text are broken after a blank, never inside a word.
dir=$scratch/pieces
mkdir -p "$dir"
printf 'message_number = 1\nmessage = %s\n' \
  "'The iteration for the nonlinear system was stopped after %(I1) steps because the residual norm did not fall.'" \
  >"$dir/messages.gls"
printf '%s\n' 'message_number = 1' \
  "message='The iteration for the nonlinear system was stopped after %(I1) steps '//&" \
  "        'because the residual norm did not fall.'" >"$dir/expected.gls"
(cd "$dir" && "$binary" -q && "$binary" --decompile >back.gls) &&
  cmp -s "$dir/expected.gls" "$dir/back.gls" || {
  failures=$((failures + 1))
  echo "FAIL: the decompiled pieces differ:"
  diff "$dir/expected.gls" "$dir/back.gls"
}

# --fresh: over an earlier, longer message file the same bytes as in an
# empty directory; without it the earlier file's records past the new
# catalogue stay (the run without arguments keeps its update in place).
dir=$scratch/fresh
mkdir -p "$dir/clean" "$dir/over" "$dir/kept"
for d in clean over kept; do make_full "$dir/$d"; done
for d in over kept; do
  printf 'message_number = %d\nmessage = %s\n' 1 "'a'" 2 "'b'" 3 "'c'" 4 "'d'" >"$dir/$d/long.gls"
  (cd "$dir/$d" && "$binary" -q -o messages.daf long.gls)
done
(cd "$dir/clean" && "$binary" -q) && (cd "$dir/over" && "$binary" -q --fresh) &&
  (cd "$dir/kept" && "$binary" -q) || {
  failures=$((failures + 1))
  echo "FAIL: a compile for --fresh failed"
}
[[ $(stat -c %s "$dir/clean/messages.daf") == 3072 ]] || {
  failures=$((failures + 1))
  echo "FAIL: the clean compile is not 3 records long"
}
cmp -s "$dir/clean/messages.daf" "$dir/over/messages.daf" || {
  failures=$((failures + 1))
  echo "FAIL: --fresh over an earlier file differs from a compile in an empty directory"
}
[[ $(stat -c %s "$dir/kept/messages.daf") == 5120 ]] || {
  failures=$((failures + 1))
  echo "FAIL: without --fresh the earlier file's records 4 and 5 are not kept"
}

# Colour: on a terminal unless NO_COLOR is set, never into a pipe or file;
# --color=always and =never decide alone.
dir=$scratch/colour
mkdir -p "$dir"
make_full "$dir"
escape=$'\e\['
on_terminal() { (cd "$dir" && env "$@" script -qec "$binary --check gap.gls" /dev/null) 2>&1; }
if command -v script >/dev/null; then
  [[ $(on_terminal NO_COLOR=) == *$escape* ]] || {
    failures=$((failures + 1))
    echo "FAIL: no colour on a terminal"
  }
  [[ $(on_terminal NO_COLOR=1) != *$escape* ]] || {
    failures=$((failures + 1))
    echo "FAIL: colour on a terminal with NO_COLOR set"
  }
fi
(cd "$dir" && "$binary" --check gap.gls 2>"$dir/plain.err")
(cd "$dir" && "$binary" --check --color=always gap.gls 2>"$dir/always.err")
(cd "$dir" && "$binary" --check --color=never gap.gls 2>"$dir/never.err")
grep -q "$escape" "$dir/plain.err" && {
  failures=$((failures + 1))
  echo "FAIL: colour into a file"
}
(cd "$dir" && "$binary" --check --color gap.gls 2>"$dir/alone.err")
grep -q "$escape" "$dir/always.err" && cmp -s "$dir/always.err" "$dir/alone.err" || {
  failures=$((failures + 1))
  echo "FAIL: no colour with --color=always, or --color alone differs from it"
}
cmp -s "$dir/plain.err" "$dir/never.err" || {
  failures=$((failures + 1))
  echo "FAIL: --color=never differs from the output into a file"
}
# Without the escape sequences, the coloured report is the plain one.
sed 's/\x1b\[[0-9;]*m//g' "$dir/always.err" | cmp -s - "$dir/plain.err" || {
  failures=$((failures + 1))
  echo "FAIL: the coloured report holds other text than the plain one"
}

# The report for tools, worked out from the gap in gap.gls (line 3, column 18)
# after message 1, whose text (line 2, column 11) the record of number 2 holds.
printf '%s\n' '[' \
  '{"file":"gap.gls","line":3,"column":18,"severity":"warning","code":"catforge-number-gap","option":"-Wnumber-gap","message":"numbering jumps from 1 to 3: number 2 is missing and will read as the text of message 1","notes":[{"file":"gap.gls","line":2,"column":11,"message":"the text of message 1 is here"}]}' \
  ']' >"$dir/expected.json"
(cd "$dir" && "$binary" --check --diagnostics-format=json gap.gls >"$dir/got.json" 2>"$dir/json.err")
cmp -s "$dir/expected.json" "$dir/got.json" && [[ ! -s $dir/json.err ]] || {
  failures=$((failures + 1))
  echo "FAIL: the JSON report differs:"
  diff "$dir/expected.json" "$dir/got.json"
}

# The help names every warning that -W takes, the way the check reports them.
dir=$scratch/help
mkdir -p "$dir"
printf '%s\n' \
  'The warnings, by the NAME of -W (reported as [catforge-NAME]): number-gap,' \
  '  open-quote, end-marker-in-text, unknown-line, comment, unterminated-line,' \
  '  long-line, ctrl-z, text-after-quote, not-a-key, unset-key, clipped-text,' \
  '  invalid-utf8, split-character, translation-breaks, translation-missing.' >"$dir/expected"
"$binary" --help | grep -A3 '^The warnings, by the NAME of -W' >"$dir/got"
cmp -s "$dir/expected" "$dir/got" || {
  failures=$((failures + 1))
  echo "FAIL: the help's list of warnings differs:"
  diff "$dir/expected" "$dir/got"
}

if ((failures)); then
  echo "command line: $failures failure(s)"
  exit 1
fi
echo "command line: $row rows and $failure_rows failure rows passed"
