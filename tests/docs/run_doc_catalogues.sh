#!/usr/bin/env bash
# Compiles every catalogue example of the README and catforge(1) as it is
# written (extract_examples.sh) and holds each listing the README shows to
# the real output: its lines, blanks at their ends included, must all appear
# in that order (CR LF ends, the banner's date and time masked). A listing
# shown right after a catalogue is that catalogue's; any other is the
# sample's. A catalogue without a listing must pass --check --werror.
#   run_doc_catalogues.sh CATFORGE SOURCE_DIR WORK_DIR
set -euo pipefail
catforge=$1 src=$2 work=$3
failures=0
fail() {
  echo "docs.catalogues: $*" >&2
  failures=$((failures + 1))
}
rm -rf "$work"
mkdir -p "$work/examples"
bash "$src/tests/docs/extract_examples.sh" "$src" "$work/examples"
cd "$work/examples"

mask() { sed -E 's/^ ccyymmdd = [0-9]{8} hhmmss\.sss = [0-9]{6}\.[0-9]{3}$/ ccyymmdd = D hhmmss.sss = T/'; }
listing_of() {  # listing_of CATALOGUE: the run's output, line ends and banner masked
  local dir
  dir=$work/run-$(basename "$1" .gls)
  mkdir -p "$dir"
  cp "$1" "$dir/messages.gls"
  (cd "$dir" && "$catforge" >stdout.txt) || fail "$1: exit status $?"
  grep -q $'\r$' "$dir/stdout.txt" || fail "$1: the listing's lines do not end in CR LF"
  tr -d '\r' <"$dir/stdout.txt" | mask
}
# Every line of WANT in GOT, in order.
in_order() {
  awk 'NR == FNR { want[++n] = $0; next } i < n && $0 == want[i + 1] { i++ }
       END { if (i < n) { print "not found: [" want[i + 1] "]"; exit 1 } }' "$1" "$2"
}

found=0
for gls in readme-*.gls catforge1-*.gls; do
  [[ -e $gls ]] || continue
  found=$((found + 1))
  number=${gls#readme-}
  number=${number%.gls}
  if [[ $gls == readme-* && -e readme-$((number + 1)).listing ]]; then
    continue  # held to its listing below
  fi
  "$catforge" --check --werror "$gls" 2>"$work/$gls.check" || fail "$gls: $(cat "$work/$gls.check")"
done
for listing in readme-*.listing; do
  [[ -e $listing ]] || continue
  number=${listing#readme-}
  number=${number%.listing}
  catalogue=readme-$((number - 1)).gls
  [[ -e $catalogue ]] || catalogue=$src/examples/messages.gls
  listing_of "$catalogue" >"$work/$listing.got"
  mask <"$listing" >"$work/$listing.want"
  why=$(in_order "$work/$listing.want" "$work/$listing.got") || fail "$listing ($catalogue): $why"
done
((found > 0)) || fail "no catalogue examples found"
((failures == 0)) || exit 1
echo "docs.catalogues: passed"
