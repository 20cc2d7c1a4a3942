#!/usr/bin/env bash
# The side commands where their inputs and outputs are hostile: a header that
# counts far more records than the file holds, file names and texts beyond
# ASCII, stored bytes that a terminal would act on, a full standard output,
# standard output that is the message file, and a reference written through a
# symbolic link or over another user's file.
#   side_commands.sh CATFORGE SCRATCH_DIR
set -uo pipefail
# shellcheck source=tests/support/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
binary=$(realpath "$1")
scratch=$2
fresh_dir "$scratch"

two_messages() {
  printf "message_number = 1\nmessage = 'One.'\nmessage_number = 2\nmessage = 'Two.'\n" >"$1/messages.gls"
}

# --- A header that counts 2^31 - 1 records over a file of three -----------
# Records 4 on hold nothing, so the catalogue gives number 3 and the last
# number, 2^31 - 2, without text. The limit only keeps a hang from stalling
# the suite.
dir=$scratch/huge
mkdir -p "$dir"
two_messages "$dir"
(cd "$dir" && "$binary" -q) || fail "the compile for the huge count failed"
cp "$dir/messages.daf" "$dir/huge.daf"
# Word 1 of the header, the record count, as the file stores it.
printf '\xff\xff\xff\x7f' | dd of="$dir/huge.daf" bs=1 count=4 conv=notrunc status=none
printf '%s\n' 'message_number = 1' "message='One.'" 'message_number = 2' "message='Two.'" \
  'message_number = 3' 'message_number = 2147483646' >"$dir/expected.gls"
status=0
(cd "$dir" && timeout 60 "$binary" --decompile=huge.daf >back.gls 2>err.txt) || status=$?
[[ $status == 0 && ! -s $dir/err.txt ]] || fail "--decompile of a huge count: status $status, $(cat "$dir/err.txt")"
cmp -s "$dir/expected.gls" "$dir/back.gls" || {
  fail "--decompile of a huge count wrote another catalogue:"
  diff "$dir/expected.gls" "$dir/back.gls"
}

# --- Names and texts beyond ASCII in the reports for tools -----------------
# Line 2: the '%' of %(I0) is byte 27 but character 21 (o and s with their
# marks take two bytes each, the two wide characters three each).
dir=$scratch/names
mkdir -p "$dir"
printf "message_number = 1\nmessage = 'Gr\xc3\xb6\xc3\x9fe \xe6\xbc\xa2\xe5\xad\x97 %%(I0)'\n" >"$dir/a b#.gls"
cp "$dir/a b#.gls" "$dir/"$'\xc3\xbc'"?%.gls"
check_report() {  # check_report NAME FORMAT WANTED...
  local name=$1 format=$2 out
  shift 2
  out=$(cd "$dir" && "$binary" --check --diagnostics-format="$format" "$name" 2>&1)
  for want in "$@"; do
    [[ $out == *"$want"* ]] || fail "--check --diagnostics-format=$format of '$name': no '$want' in $out"
  done
}
check_report 'a b#.gls' sarif '"uri":"a%20b%23.gls"' '"region":{"startLine":2,"startColumn":21}' \
  '"columnKind":"unicodeCodePoints"'
check_report $'\xc3\xbc'"?%.gls" sarif '"uri":"%C3%BC%3F%25.gls"'
check_report 'a b#.gls' json '"file":"a b#.gls","line":2,"column":21,'
check_report $'\xc3\xbc'"?%.gls" json '"file":"'$'\xc3\xbc''?%.gls",'
out=$("$binary" --check --diagnostics-format=sarif "$(realpath "$dir")/a b#.gls" 2>&1)
[[ $out == *'"uri":"file://'* ]] || fail "an absolute name is no file URI: $out"
# The text form: the same column, the caret under the '%' as a terminal
# shows the line (11 + 5 + 1 + 2 * 2 + 1 = 22 columns before it).
(cd "$dir" && "$binary" --check 'a b#.gls' 2>text.err)
{
  printf "a b#.gls:2:21: warning: '%%(I0)' is not a drop-in key and is printed as written: a key has one digit from 1 to 9 after its letter [catforge-not-a-key]\n"
  printf "    2 | message = 'Gr\xc3\xb6\xc3\x9fe \xe6\xbc\xa2\xe5\xad\x97 %%(I0)'\n"
  printf "      | %22s^\n" ""
  printf "1 warning generated.\n"
} >"$dir/expected.err"
cmp -s "$dir/expected.err" "$dir/text.err" || {
  fail "the text report of 'a b#.gls' differs:"
  diff "$dir/expected.err" "$dir/text.err"
}

# A name that holds an escape sequence reaches the terminal as its picture.
cp "$dir/a b#.gls" "$dir/"$'x\e[2J.gls'
(cd "$dir" && "$binary" --check $'x\e[2J.gls' 2>escape.err)
[[ $(head -n 1 "$dir/escape.err") == $'x\xe2\x90\x9b[2J.gls:2:21: warning: '* ]] &&
  ! grep -q $'\e' "$dir/escape.err" || fail "a name with ESC in the text report: $(cat -A "$dir/escape.err")"

# --- Stored bytes that a terminal would act on -----------------------------
# Message 1 is 'abcdefgh' with c d made CR LF and g made NUL in the record
# (positions 4 to 7 are word 2, stored least significant byte first: e d c b).
dir=$scratch/dump
mkdir -p "$dir"
printf "message_number = 1\nmessage = 'abcdefgh'\nmessage_number = 2\nmessage = '\x1b]0;pwned\x07\x1b[2J'\nmessage_number = 3\nmessage = 'x\xffy'\n" \
  >"$dir/messages.gls"
(cd "$dir" && "$binary" -q) || fail "the compile for --dump failed"
printf '\x0a\x0d' | dd of="$dir/messages.daf" bs=1 seek=1029 count=2 conv=notrunc status=none
printf '\x00' | dd of="$dir/messages.daf" bs=1 seek=1034 count=1 conv=notrunc status=none
{
  printf '1 0 0 12 ab\xe2\x90\x8d\xe2\x90\x8aef\xe2\x90\x80h \n'
  printf '2 0 0 20 \xe2\x90\x9b]0;pwned\xe2\x90\x87\xe2\x90\x9b[2J   \n'
  printf '3 0 0 8 x\\xFFy  \n'
} >"$dir/expected.txt"
status=0
(cd "$dir" && "$binary" --dump >dump.txt 2>dump.err) || status=$?
[[ $status == 0 ]] || fail "--dump: status $status, $(cat "$dir/dump.err")"
cmp -s "$dir/expected.txt" "$dir/dump.txt" || {
  fail "--dump shows stored bytes otherwise:"
  diff <(cat -A "$dir/expected.txt") <(cat -A "$dir/dump.txt")
}
# The reference shows them by the same rule, its backslash escaped for Markdown.
(cd "$dir" && "$binary" --reference=markdown --from=messages.daf >ref.md 2>/dev/null)
grep -q $'\e' "$dir/ref.md" && fail "the reference holds an escape character"
grep -qF 'x\\xFFy' "$dir/ref.md" || fail "the reference does not show the stray byte as \\xFF"

# --- A report for tools that cannot be written -----------------------------
dir=$scratch/full
mkdir -p "$dir"
printf 'message_number = 1\nmessage = %s\nmessage_number = 3\nmessage = %s\n' "'One.'" "'Three.'" \
  >"$dir/gap.gls"
for format in json sarif; do
  status=0
  (cd "$dir" && "$binary" --check --diagnostics-format=$format gap.gls >/dev/full 2>err.txt) || status=$?
  want="catforge: error: standard output: No space left on device"
  [[ $status == 2 && $(cat "$dir/err.txt") == "$want" ]] ||
    fail "--check --diagnostics-format=$format into /dev/full: status $status, '$(cat "$dir/err.txt")'"
done

# --- Standard output that is the message file ------------------------------
dir=$scratch/stdout
mkdir -p "$dir"
two_messages "$dir"
(cd "$dir" && "$binary" -q) || fail "the first compile failed"
cp "$dir/messages.daf" "$dir/before.daf"
refused() {  # refused NAME -- COMMAND...: status 2, the one line, the file as it was
  local name=$1 got=0
  shift 2
  "$@" || got=$?
  # The run without arguments keeps its stop line; a run with options speaks as compilers do.
  local want="catforge: error: $name: it is standard output, which takes the listing"
  [[ $* == *'"$2" >'* ]] &&
    want="catforge: FATAL (8): open on unit 4 ($name) failed: it is standard output, which takes the listing"
  [[ $got == 2 && $(head -n 1 "$dir/err.txt" | tr -d '\r') == "$want" ]] ||
    fail "stdout onto $name: status $got, '$(cat "$dir/err.txt")'"
}
# Appended to, so that the earlier file must come out unchanged.
refused messages.daf -- sh -c 'cd "$1" && exec "$2" >>messages.daf 2>err.txt' - "$dir" "$binary"
cmp -s "$dir/before.daf" "$dir/messages.daf" || fail "the refused run changed messages.daf"
refused messages.daf -- sh -c 'cd "$1" && exec "$2" >messages.daf 2>err.txt' - "$dir" "$binary"
refused /dev/stdout -- sh -c 'cd "$1" && exec "$2" -o /dev/stdout messages.gls >out.bin 2>err.txt' \
  - "$dir" "$binary"
[[ -f $dir/out.bin && ! -s $dir/out.bin ]] || fail "the refused -o /dev/stdout wrote into out.bin"
refused out.bin -- sh -c 'cd "$1" && exec "$2" -q -o out.bin messages.gls >>out.bin 2>err.txt' \
  - "$dir" "$binary"
# Standard output into another file: the run goes on as ever.
status=0
(cd "$dir" && "$binary" >listing.txt 2>err.txt) || status=$?
[[ $status == 0 ]] && grep -q 'from CATFORGE' "$dir/listing.txt" && cmp -s "$dir/before.daf" "$dir/messages.daf" ||
  fail "a run with its listing in a file: status $status, $(cat "$dir/err.txt")"

# --- The reference's -o: replaced as the message file is -------------------
dir=$scratch/reference
mkdir -p "$dir/t"
two_messages "$dir"
(cd "$dir" && "$binary" --reference=man >expected.7) || fail "the reference to standard output failed"
echo old >"$dir/t/real.7"
ln "$dir/t/real.7" "$dir/t/kept.7"  # a reader that holds the earlier file
ln -s t/real.7 "$dir/link.7"
ln -s t/new.7 "$dir/dangling.7"
(cd "$dir" && "$binary" --reference=man -o link.7 && "$binary" --reference=man -o dangling.7) ||
  fail "--reference -o through a link failed"
[[ -L $dir/link.7 && -L $dir/dangling.7 ]] || fail "a link given to -o is no longer a link"
cmp -s "$dir/expected.7" "$dir/t/real.7" || fail "the link's target does not hold the reference"
cmp -s "$dir/expected.7" "$dir/t/new.7" || fail "the dangling link's target does not hold the reference"
[[ $(cat "$dir/t/kept.7") == old ]] || fail "the earlier file was written in place, not replaced"
[[ $(cd "$dir/t" && ls -A | tr '\n' ' ') == "kept.7 new.7 real.7 " ]] ||
  fail "files left beside the target: $(ls -A "$dir/t")"
echo old >"$dir/private.7"
chmod 600 "$dir/private.7"
owner=$(id -u):$(id -g)
if [[ $(id -u) -eq 0 ]]; then
  chown 65534:65534 "$dir/private.7"
  owner=65534:65534
fi
(cd "$dir" && "$binary" --reference=man -o private.7) || fail "--reference -o over a private file failed"
[[ $(stat -c '%u:%g %a' "$dir/private.7") == "$owner 600" ]] ||
  fail "owner and mode not kept: $(stat -c '%u:%g %a' "$dir/private.7"), expected $owner 600"
cmp -s "$dir/expected.7" "$dir/private.7" || fail "the private file does not hold the reference"
mkfifo "$dir/pipe.7"
status=0
(cd "$dir" && timeout 20 "$binary" --reference=man -o pipe.7 2>err.txt) || status=$?
[[ $status == 2 && $(cat "$dir/err.txt") == "catforge: error: pipe.7: not a regular file" && -p $dir/pipe.7 ]] ||
  fail "--reference -o onto a FIFO: status $status, '$(cat "$dir/err.txt")'"

if ((failures)); then
  echo "side commands: $failures failure(s)"
  exit 1
fi
echo "side commands: passed"
