#!/usr/bin/env bash
# The message reference end to end.
#   run_reference.sh CATFORGE SCRATCH_DIR CASE [ARG]
# Cases: groff (every manual page written, ARG the sample's, formats without a
# groff warning), from_file (a message file's fillers and holes), project
# (catforge_add_reference in a project, ARG the module).
set -uo pipefail
# shellcheck source=tests/support/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
catforge=$(realpath "$1")
scratch=$2
case=$3
arg=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
fresh_dir "$scratch"
cd "$scratch" || exit 1

# Numbers 1, 2, 5, 6 and 8: 3, 4 and 7 are copies of message 1.
gap_catalogue() {
  printf '%s\n' "message_number = 1" "message = 'One %(I1).'" "message_number = 2" \
    "message = 'Two.'" "message_number = 5" "message = 'Five.'" "message_number = 6" \
    "message = 'Six.'" "" "message_number = 8" "message = 'Eight.'"
}

case $case in
  groff)
    # Every character groff treats specially, in text and at a line's start.
    printf '%s\n' "message_number = 1" \
      "message = '.TH x \\fB bold\\fR - -- \"q\" <&|> \\ %(I1)%/''apostrophe %/.br'" \
      "message_number = 2" \
      "message = 'averyveryveryveryveryveryveryveryveryveryveryverylongwordwithoutanybreak'" \
      >special.gls
    "$catforge" --reference=man -o special.7 special.gls || fail "special.gls: exit status $?"
    # A title of the same characters, on the NAME line.
    "$catforge" --reference=man --title='.TH \fB "lib" - x' -o titled.7 special.gls ||
      fail "--title: exit status $?"
    for page in special.7 titled.7 "$arg"; do
      out=$(groff -t -man -Tutf8 -ww -z "$page" 2>&1)
      [[ -z $out ]] || fail "groff warns on $page: $out"
    done
    # The text comes out as written, character for character.
    text=$(groff -man -Tutf8 -rLL=200n special.7 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
    for want in '.TH x \fB bold\fR - -- "q" <&|> \ {integer value 1}' "'apostrophe" '.br'; do
      grep -qF -- "$want" <<<"$text" || fail "the page does not show: $want"
    done
    text=$(groff -man -Tutf8 -rLL=200n titled.7 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
    grep -qF -- 'special - error messages of .TH \fB "lib" - x' <<<"$text" ||
      fail "the titled page's NAME line: $(grep -A1 NAME <<<"$text" | tail -n 1)"
    ;;
  from_file)
    gap_catalogue >gap.gls
    "$catforge" -q --fresh -o gap.daf gap.gls 2>/dev/null
    "$catforge" --reference=markdown --from=gap.daf >gap.md || fail "--from: exit status $?"
    # Worked out by hand: the fillers 3, 4 and 7 hold message 1's record.
    headings=$(grep '^## ' gap.md | tr '\n' ' ')
    [[ $headings == "## Message 1 ## Message 2 ## Message 3 ## Message 4 ## Message 5 ## Message 6 ## Message 7 ## Message 8 " ]] ||
      fail "headings: $headings"
    [[ $(grep -c '^\*Filler: the catalogue skips this number; its record is a copy of message 1\.\*$' gap.md) == 3 ]] ||
      fail "not three fillers of message 1"
    grep -q 'Source' gap.md && fail "a message file has no source lines"
    head -n 1 gap.md | grep -qxF '# Error messages of gap.daf' || fail "title: $(head -n 1 gap.md)"
    # From the catalogue: the same numbers, with their lines.
    "$catforge" --reference=markdown gap.gls >gap_catalogue.md 2>/dev/null || fail "catalogue: exit status $?"
    diff <(grep -v '^- Source' gap_catalogue.md | sed 's/gap\.gls/gap.daf/') gap.md >/dev/null ||
      fail "the catalogue's reference and the message file's differ beyond their sources"
    grep -qxF -- '- Source: gap.gls, line 11' gap_catalogue.md || fail "message 8's source line"
    ;;
  project)
    gap_catalogue >good.gls
    "$catforge" -q --fresh -o good.daf good.gls 2>/dev/null
    printf '%s\n' "message_number = 1" "message = 'One.'" "message = 'Two.'" >bad.gls
    cp "$here/project/CMakeLists.txt" .
    cmake -S . -B build -G Ninja "-DCATFORGE=$catforge" "-DCATFORGE_MODULE=$arg" >configure.log 2>&1 ||
      { cat configure.log; fail "configure"; }
    cmake --build build >build.log 2>&1 || { cat build.log; fail "build"; }
    grep -qxF '## Message 8' build/good.md || fail "good.md lacks message 8"
    grep -qxF '.SS "Message 8"' build/doc/good-messages.7 || fail "doc/good-messages.7 lacks message 8"
    grep -qF "<tr id='message-3'" build/good.html || fail "good.html lacks message 3"
    head -n 1 build/good.md | grep -qxF '# Error messages of good.gls' || fail "good.md names $(head -n 1 build/good.md)"
    # A second build has nothing to do.
    cmake --build build | grep -q 'no work to do' || fail "the references are written again"
    # A catalogue with an error fails the build, its diagnostic shown, and
    # leaves no reference behind.
    cmake -S . -B build -DWITH_BAD=ON >/dev/null 2>&1 || fail "configure with bad.gls"
    if cmake --build build >bad.log 2>&1; then fail "the build passes with bad.gls"; fi
    grep -qF "bad.gls:3:1: error:" bad.log || fail "the build shows no diagnostic: $(cat bad.log)"
    [[ -e build/bad.html ]] && fail "bad.html was left"
    ;;
  *)
    echo "run_reference.sh: unknown case $case" >&2
    exit 2
    ;;
esac
((failures == 0)) || exit 1
echo "reference.$case: passed"
