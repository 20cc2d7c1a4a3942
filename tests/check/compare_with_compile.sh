#!/usr/bin/env bash
# Every diagnostic that the compile prints for a catalogue appears, in the
# same order, in the output of --check, at the line of the defect: the very
# line the compile names for defects of one line, an earlier or the same line
# for those found when a message is finished.
#   compare_with_compile.sh CATFORGE SCRATCH_DIR CASE_DIR...
set -uo pipefail
binary=$(realpath "$1")
scratch=$2
shift 2
export LC_ALL=C

# The compile's messages from USER, one per line as "kind line"; a heading
# and its continuation lines are joined first.
compile_kinds() {
  tr -d '\r' <"$1" | awk '
    function flush() {
      if (text == "") return
      match(text, /ERROR [0-9]+ from USER\./)
      code = substr(text, RSTART + 6, RLENGTH - 17) + 0
      rest = substr(text, RSTART + RLENGTH)
      kind = ""
      if (code == 1) kind = "number-without-text"
      else if (code == 2) kind = "number-order"
      else if (code == 3) kind = "buffer-overflow"
      else if (code == 4) kind = "text-without-number"
      else if (code == 5) kind = (rest ~ /^ *Unbalanced/) ? "unbalanced-quote" : "buffer-overflow"
      else if (code == 6) kind = "continuation-without-text"
      else if (code == 7) kind = "unreadable-number"
      else if (code == 8) kind = "undecodable-text"
      else if (code == 9) kind = "message-too-long"
      else if (code == 10) kind = "too-many-drop-ins"
      else if (code == 11) kind = "raw-text-too-long"
      match(rest, /(near|at) line [0-9]+/)
      line = substr(rest, RSTART, RLENGTH); sub(/.* /, "", line)
      print kind, line
      text = ""
    }
    /^ \*\*\* [A-Z]+ +ERROR [0-9]+ from USER\./ { flush(); text = $0; next }
    /^ \*\*\*          / && text != "" { t = $0; sub(/^ \*\*\* +/, "", t); text = text " " t; next }
    { flush() }
    END { flush() }'
}

# The check's errors, and the gap warning that stands for the compile's
# out-of-order diagnostic, as "kind line".
check_kinds() {
  sed -n 's/^[^:]*:\([0-9]*\):[0-9]*: [a-z]*: .*\[catforge-\([a-z-]*\)\]$/\2 \1/p' "$1" |
    sed 's/^number-gap /number-order /' |
    grep -v -E '^(open-quote|unknown-line|comment|unterminated-line|end-marker-in-text|clipped-text) '
}

failures=0
for case_dir in "$@"; do
  [[ -f $case_dir/messages.gls ]] || continue
  name=$(basename "$case_dir")
  dir=$scratch/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$case_dir/messages.gls" "$dir/"
  [[ -f $case_dir/initial.daf ]] && cp "$case_dir/initial.daf" "$dir/messages.daf"
  status=0
  (cd "$dir" && "$binary" </dev/null >compile.out 2>/dev/null) || status=$?
  (cd "$dir" && "$binary" --check messages.gls >/dev/null 2>check.err)
  compile_kinds "$dir/compile.out" >"$dir/compile.kinds"
  check_kinds "$dir/check.err" >"$dir/check.kinds"
  # A compile ended by an input/output failure stops its pass early.
  if ((status == 2)); then
    head -n "$(wc -l <"$dir/compile.kinds")" "$dir/check.kinds" >"$dir/check.cut"
    mv "$dir/check.cut" "$dir/check.kinds"
  fi
  if ! diff <(cut -d' ' -f1 "$dir/compile.kinds") <(cut -d' ' -f1 "$dir/check.kinds") >/dev/null; then
    echo "FAIL $name: the diagnostics differ (- compile, + check):"
    diff "$dir/compile.kinds" "$dir/check.kinds"
    failures=$((failures + 1))
    continue
  fi
  while read -r kind found <&3 && read -r _ defect <&4; do
    case $kind in
      number-without-text | unbalanced-quote | raw-text-too-long | undecodable-text | \
        message-too-long | too-many-drop-ins)
        ((defect <= found)) || {
          echo "FAIL $name: $kind found at line $found, reported at the later line $defect"
          failures=$((failures + 1))
        } ;;
      *)
        ((defect == found)) || {
          echo "FAIL $name: $kind at line $found, reported at line $defect"
          failures=$((failures + 1))
        } ;;
    esac
  done 3<"$dir/compile.kinds" 4<"$dir/check.kinds"
done
if ((failures)); then
  echo "check against compile: $failures failure(s)"
  exit 1
fi
echo "check against compile: passed"
