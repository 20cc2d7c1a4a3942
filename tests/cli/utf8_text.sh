#!/usr/bin/env bash
# UTF-8 text through the side commands: German, Japanese and combining marks
# (e + U+0301, o + U+0308, ka + U+3099) are shown as the characters they are
# by --dump and --reference, and --decompile gives a catalogue that compiles
# back to the same file byte for byte, its lines valid UTF-8 even where a
# text without blanks (message 4, 129 bytes) is cut into pieces. A catalogue in Latin-1 on purpose is
# checked quietly with -Wno-invalid-utf8.
#   utf8_text.sh CATFORGE FIXTURE_DIR SCRATCH_DIR
set -uo pipefail
# shellcheck source=tests/support/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
binary=$(realpath "$1")
fixture=$(realpath "$2")
scratch=$3
fresh_dir "$scratch"
cd "$scratch" || exit 1
mkdir first again
cp "$fixture/messages.gls" first/

# The three texts, byte by byte.
one='Die Gr\xC3\xB6\xC3\x9Fe %(I1) \xC3\xBCberschreitet das Ma\xC3\x9F.'
two='\xE8\xA1\x8C\xE5\x88\x97\xE3\x81\xAE\xE6\xAC\xA1\xE6\x95\xB0 %(I1) \xE3\x81\x8B\xE3\x82\x99'
two+='\xE5\xA4\xA7\xE3\x81\x8D\xE3\x81\x99\xE3\x81\x8E\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82'
three='Cafe\xCC\x81 in Ko\xCC\x88ln.'
bytes() { printf '%b' "$1"; }  # the escapes as bytes, a % as it is

(cd first && "$binary" -q --fresh messages.gls) || fail "compile of the fixture"

# Stored length 3 + bytes, rounded up to a multiple of 4: 3 + 42 = 45 -> 48
# (three blanks of padding), 3 + 49 = 52, 3 + 17 = 20, 3 + 129 = 132.
four=$(for _ in {1..20}; do printf '\xE8\xA1\x8C\xE5\x88\x97'; done)'\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82'
printf '%s\n' "1 1 0 48 $(bytes "$one")   " "2 1 0 52 $(bytes "$two")" "3 0 0 20 $(bytes "$three")" \
  "4 0 0 132 $(bytes "$four")" >want.dump
"$binary" --dump=first/messages.daf >got.dump || fail "--dump"
cmp -s want.dump got.dump || fail "--dump shows other bytes: $(diff want.dump got.dump)"

# The decompiled catalogue holds the texts as they are and compiles back.
"$binary" --decompile=first/messages.daf >again/messages.gls || fail "--decompile"
for text in "$one" "$two" "$three"; do
  grep -q -F "$(bytes "$text")" again/messages.gls || fail "--decompile lost: $(bytes "$text")"
done
(cd again && "$binary" -q --fresh messages.gls) || fail "compile of the decompiled catalogue"
# A piece cut inside a character would be invalid UTF-8 on both of its lines.
"$binary" --check --werror again/messages.gls 2>again.err || fail "the decompiled catalogue: $(cat again.err)"
cmp -s first/messages.daf again/messages.daf || fail "the decompiled catalogue gives another file"

# The reference: Markdown and HTML carry the characters as UTF-8, the man
# page names each code point for groff, combining marks after their base.
key='*{integer value 1}*'
bytes "${one/\%(I1)/$key}" >want.md.1
bytes "${two/\%(I1)/$key}" >want.md.2
bytes "$three" >want.md.3
"$binary" --reference=markdown --language=de first/messages.gls >got.md 2>md.err || fail "--reference=markdown"
[[ ! -s md.err ]] || fail "--reference=markdown reported: $(cat md.err)"
for n in 1 2 3; do
  grep -q -F -x -f want.md.$n got.md || fail "Markdown lacks message $n: $(cat want.md.$n)"
done
grep -q -F -x 'The texts of the messages are in the language de.' got.md ||
  fail "Markdown does not name the language"
var="<var lang='en'>{integer value 1}</var>"
"$binary" --reference=html --language=de -o got.html first/messages.gls || fail "--reference=html"
for text in "$one" "$two"; do
  grep -q -F "<span lang='de'>$(bytes "${text/\%(I1)/$var}")</span>" got.html ||
    fail "the web page lacks: $(bytes "$text")"
done
grep -q -F "<span lang='de'>$(bytes "$three")</span>" got.html || fail "the web page lacks message 3"
"$binary" --reference=man first/messages.gls >got.7 || fail "--reference=man"
grep -q -F -x '\&Cafe\[u0301] in Ko\[u0308]ln.' got.7 || fail "the man page names other characters"
grep -q -F '\fI{integer value 1}\fP \[u304B]\[u3099]\[u5927]' got.7 ||
  fail "the man page lacks the combining mark after its base"

# Latin-1 on purpose: the warning is there, and -Wno-invalid-utf8 silences it.
printf "message_number = 1\nmessage = 'Gr\xF6\xDFe'\n" >latin1.gls
"$binary" --check latin1.gls 2>latin1.err || fail "--check of latin1.gls failed"
grep -q -F '[catforge-invalid-utf8]' latin1.err || fail "no invalid-utf8 warning: $(cat latin1.err)"
"$binary" --check --werror -Wno-invalid-utf8 latin1.gls 2>quiet.err || fail "-Wno-invalid-utf8 still fails"
[[ ! -s quiet.err ]] || fail "-Wno-invalid-utf8 still reports: $(cat quiet.err)"

((failures == 0)) || exit 1
echo "utf8 text: all checks passed"
