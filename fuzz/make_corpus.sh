#!/usr/bin/env bash
# Assembles the seed corpora of the three harnesses in OUT/catalogue,
# OUT/freeform and OUT/message from the catalogues in the repository.
#   fuzz/make_corpus.sh OUT
set -euo pipefail
out=${1:?usage: make_corpus.sh OUT}
root=$(cd "$(dirname "$0")/.." && pwd)
export LC_ALL=C
rm -rf "$out"
mkdir -p "$out/catalogue" "$out/freeform" "$out/message"

# Two little-endian bytes.
# shellcheck disable=SC2059
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }

# Catalogue inputs: mode byte 0 (no earlier file) and the catalogue; where the
# case has its message file, also mode 1 with that file as the earlier one.
for gls in "$root"/tests/conformance/*/messages.gls "$root"/examples/messages.gls; do
  dir=$(dirname "$gls")
  name=$(basename "$dir")
  { printf '\x00'; cat "$gls"; } >"$out/catalogue/$name"
  if [[ -f $dir/expected.daf ]] && (($(stat -c %s "$dir/expected.daf") < 65536)); then
    { printf '\x01'; le16 "$(stat -c %s "$dir/expected.daf")"; cat "$dir/expected.daf" "$gls"; } \
      >"$out/catalogue/${name}_daf"
  fi
done
printf '\x02' >"$out/catalogue/no_catalogue"

# Free-form inputs: mode 0 READINTF, then the field; mode 1 READTXTF with a
# destination size and an offset byte.
i=0
for field in ' 12' '-2147483648' '2147483648' '  2*5' '3*,' '.true.' 'F' '12.7' '-0.5' '1E3' \
  '1d-2x' "'7'" '99999999999' '/' ', 4' '+' '1.5e9'; do
  i=$((i + 1))
  printf '\x00%s' "$field" >"$out/freeform/int$i"
done
for field in "'It''s'" '"a''b" c' 'two words' "'open" "  'a''''b'' '//&" '2*abc' '3* x' ',' "''"; do
  i=$((i + 1))
  printf '\x01\x20\x03%s' "$field" >"$out/freeform/text$i"
done

# Message inputs: operation bytes as read by fuzz_message.cpp.
#   0 E1PRMI index value(4)   3 E1PRML index length flag text   4 E1PSH length name
#   5 E1POP how               6 E1MES type code(4) length(2) text
#   8 checked message type code(4) length(2) text
# shellcheck disable=SC2059
msg() {  # msg BYTES NAME: BYTES in printf notation, %% for a percent sign
  printf "$1" >"$out/message/$2"; }
msg '\x08\x02\x07\x00\x00\x00\x3b\x00Unbalanced markers near line 12. Saw 3 markers, and more text.' plain
msg '\x00\x0d\x0c\x00\x00\x00\x00\x0e\x03\x00\x00\x00\x08\x02\xcc\x00\x00\x00\x39\x00Unbalanced marker near line %%(i1). Saw %%(i2) markers, ok.' keys
msg '\x04\x08CATFORGE\x08\x01\xcc\x00\x00\x00\x4c\x00Value -7 of argument NCOL is out of range.%%/  Use a value between 1 and 100.\x05\x01' marker
msg '\x04\x08CATFORGE\x04\x03XYZ\x06\x07\x02\x00\x00\x00\x60\x00The table has 25 rows, but the requested row index 31 lies beyond the last row and cannot be used.' traceback
msg '\x03\x0d\x05\x00ABCDE\x06\x08\x09\x00\x00\x00\x0e\x00name %%(L1) here' text_value
msg '\x04\x08CATFORGE\x06\x0b\x00\x00\x00\x00\x05\x00hello' illegal_type
msg '\x05\x00\x04E1PX' pop_empty
