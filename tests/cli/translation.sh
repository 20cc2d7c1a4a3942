#!/usr/bin/env bash
# A translation compiled with --base: the numbers it lacks hold no message
# (empty records, not copies of another message), whatever an earlier file
# held there; the compile without --base still writes the copies.
#   translation.sh CATFORGE SCRATCH_DIR
set -uo pipefail
# shellcheck source=tests/support/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
binary=$(realpath "$1")
scratch=$2
fresh_dir "$scratch"
cd "$scratch" || exit 1

printf "message_number=1\nmessage='One'\nmessage_number=2\nmessage='Two'\n" >base.gls
printf "message_number=3\nmessage='Three'\nmessage_number=4\nmessage='Four'\n" >>base.gls
printf "message_number=5\nmessage='Five'\n" >>base.gls
# Message 2 and 5 translated; 3 and 4 lacking, after a message with text.
printf "message_number=1\nmessage='Eins'\nmessage_number=2\nmessage='Zwei'\n" >de.gls
printf "message_number=5\nmessage='Fuenf'\n" >>de.gls

# Record n + 1 of 1024 bytes holds message n.
record() {  # record FILE N
  dd if="$1" bs=1024 skip="$2" count=1 status=none
}
zero_record() {
  head -c 1024 /dev/zero
}

# An earlier file with all five numbers: a translation must not keep them.
"$binary" -q -o de.daf base.gls || fail "compile of the base"
"$binary" -q --base=base.gls -o de.daf de.gls >/dev/null 2>err.txt
status=$?
[[ $status == 0 ]] || fail "translation compile: status $status"
# Each text is padded with blanks to the end of its last word: 3 + 4 = 7
# positions round up to 8, leaving 5 for "Eins" and "Zwei", and 5 for "Fuenf".
printf '1 0 0 8 Eins \n2 0 0 8 Zwei \n5 0 0 8 Fuenf\n' >want.dump
"$binary" --dump=de.daf >got.dump || fail "--dump of the translation"
cmp -s want.dump got.dump || fail "--dump of the translation: $(cat got.dump)"
for n in 3 4; do
  cmp -s <(record de.daf "$n") <(zero_record) || fail "record of lacking message $n is not empty"
done
# The header still counts every number up to the last: 6 records.
[[ $(stat -c %s de.daf) == 6144 ]] || fail "translation file size $(stat -c %s de.daf)"

# The same catalogue compiled without --base copies message 1 into the gap.
"$binary" -q --fresh -o plain.daf de.gls >/dev/null 2>&1
printf '1 0 0 8 Eins \n2 0 0 8 Zwei \n3 0 0 8 Eins \n4 0 0 8 Eins \n5 0 0 8 Fuenf\n' >want.plain
"$binary" --dump=plain.daf >got.plain || fail "--dump of the plain compile"
cmp -s want.plain got.plain || fail "--dump of the plain compile: $(cat got.plain)"
# Apart from the two lacking records the files are the same.
for n in 0 1 2 5; do
  cmp -s <(record de.daf "$n") <(record plain.daf "$n") || fail "record $n differs from the plain compile"
done

# A gap right after message 1 (or below): the copy rule writes message 1's
# own record there; a translation leaves it empty.
printf "message_number=1\nmessage='Eins'\nmessage_number=3\nmessage='Drei'\n" >low.gls
"$binary" -q --base=base.gls -o low.daf low.gls >/dev/null 2>&1 || fail "compile of low.gls"
printf '1 0 0 8 Eins \n3 0 0 8 Drei \n' >want.low
"$binary" --dump=low.daf >got.low || fail "--dump of low.daf"
cmp -s want.low got.low || fail "--dump of low.daf: $(cat got.low)"
cmp -s <(record low.daf 2) <(zero_record) || fail "record of lacking message 2 is not empty"

# A translation that begins at 2: message 1 is lacking, and empty even over
# an earlier file that held it.
printf "message_number=2\nmessage='Zwei'\n" >late.gls
"$binary" -q -o late.daf base.gls || fail "compile of the base into late.daf"
"$binary" -q --base=base.gls -o late.daf late.gls >/dev/null 2>&1 || fail "compile of late.gls"
printf '2 0 0 8 Zwei \n' >want.late
"$binary" --dump=late.daf >got.late || fail "--dump of late.daf"
cmp -s want.late got.late || fail "--dump of late.daf: $(cat got.late)"

# The closing count in the formats for tools: de.gls translates 1, 2 and 5
# of the base's five messages (60%), and lacks 3-4 (line 1, column 1).
missing='{"file":"de.gls","line":1,"column":1,"severity":"warning","code":"catforge-translation-missing","option":"-Wtranslation-missing","message":"the translation lacks 2 of the base'"'"'s messages, which read in the base'"'"'s text: 3-4","notes":[]}'
printf '%s\n' '[' "$missing," '{"file":"de.gls","base":"base.gls","translated":3,"messages":5,"percent":60}' ']' >want.json
"$binary" --check --base=base.gls --diagnostics-format=json de.gls >got.json 2>json.err
cmp -s want.json got.json && [[ ! -s json.err ]] || fail "JSON of the translation check: $(cat got.json json.err)"
"$binary" --check --base=base.gls --diagnostics-format=sarif de.gls >got.sarif 2>sarif.err
want_tail='],"properties":{"translation":{"base":"base.gls","translated":3,"messages":5,"percent":60}}}]}'
[[ $(tail -n 1 got.sarif) == "$want_tail" && ! -s sarif.err ]] ||
  fail "SARIF of the translation check ends: $(tail -n 1 got.sarif)"

((failures == 0)) || exit 1
echo "translation: all checks passed"
