#!/usr/bin/env bash
# Every diagnostic that the compile prints for a catalogue appears in the
# output of --check, at the line of the defect: the very line the compile
# names for defects of one line, an earlier or the same line for those found
# when a message is finished; the check reports no defect that the compile
# does not, but for those it finds by reading on past a text that cannot be
# decoded, each tied by a note to that text. A catalogue that the check
# passes without errors compiles into a new message file with exit status 0.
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

# The check's errors and warnings as "kind line", in the order printed; the
# gap warning stands for the compile's out-of-order diagnostic, and so does
# the error for a gap that the compile cannot fill. Left out are the findings
# that the check makes only by reading on past a text that cannot be decoded
# as if it had ended on its lines: the compile takes what follows into that
# text, and each of them carries the note that ties it to it.
check_kinds() {
  awk '
    function flush() {
      if (kind != "" && !recovered) print kind, line
      kind = ""
    }
    /^[^ ][^:]*:[0-9]+:[0-9]+: [a-z]+: .*\[catforge-[a-z0-9-]+\]$/ {
      flush()
      split($0, p, ":"); line = p[2]
      kind = $0; sub(/.*\[catforge-/, "", kind); sub(/\]$/, "", kind)
      recovered = 0
      next
    }
    /^[^ ][^:]*:[0-9]+:[0-9]+: note: found once line [0-9]+ ends its text$/ { recovered = 1 }
    END { flush() }' "$1" |
    sed -e 's/^number-gap /number-order /' -e 's/^gap-without-message-1 /number-order /'
}

# Each of those notes stands at a text that the check reports as undecodable,
# and names its line.
check_ties() {
  awk '
    /^[^ ][^:]*:[0-9]+:[0-9]+: error: .*\[catforge-undecodable-text\]$/ {
      split($0, p, ":"); opened[p[2] ":" p[3]] = 1
    }
    /^[^ ][^:]*:[0-9]+:[0-9]+: note: found once line [0-9]+ ends its text$/ {
      split($0, p, ":"); n = $0; sub(/.*found once line /, "", n); sub(/ .*/, "", n)
      k++; at[k] = p[2] ":" p[3]; named[k] = n; on[k] = p[2]
    }
    END {
      bad = 0
      for (i = 1; i <= k; i++)
        if (!(at[i] in opened) || named[i] != on[i]) {
          printf "  a finding is tied to %s, where the check reports no undecodable text of that line\n", at[i]
          bad++
        }
      exit bad > 0
    }' "$1"
}

# Kinds that a finish reports: found at or before the line the compile names.
# Of an unbalanced apostrophe and the undecodable text that it makes, found
# at one place, the check reports only the second, and a text left open once
# however many later finishes the compile reports it again.
match_kinds() {
  awk -v status="$3" '
    FNR == NR { ck[NR] = $1; cl[NR] = $2 + 0; n = NR; next }
    { kind[FNR] = $1; line[FNR] = $2 + 0; m = FNR }
    END {
      finish = " number-without-text unbalanced-quote raw-text-too-long undecodable-text message-too-long too-many-drop-ins "
      bad = 0
      for (i = 1; i <= m; i++) {
        best = 0
        again = 0
        for (j = 1; j <= n; j++) {
          if (ck[j] != kind[i]) continue
          if (index(finish, " " kind[i] " ")) {
            if (cl[j] > line[i]) continue
            # A text left open is one defect, which every later finish
            # reports again: one finding of the check may stand for several.
            if (used[j]) {
              if ((kind[i] == "undecodable-text" || kind[i] == "unbalanced-quote") && (again == 0 || cl[j] > cl[again])) again = j
            } else if (best == 0 || cl[j] > cl[best]) best = j
          } else if (!used[j] && cl[j] == line[i]) { best = j; break }
        }
        if (!best) best = again
        if (best) { used[best] = 1; continue }
        if (kind[i] == "unbalanced-quote") {
          later = 0
          for (k = i + 1; k <= m && line[k] == line[i]; k++) if (kind[k] == "undecodable-text") later = 1
          if (later) continue
        }
        printf "  %s at line %d of the compile: not found by the check\n", kind[i], line[i]; bad++
      }
      # An input/output failure ends the compile early: the check goes on.
      if (status != 2)
        for (j = 1; j <= n; j++)
          if (!used[j] && ck[j] != "") { printf "  the check reports %s at line %d, the compile does not\n", ck[j], cl[j]; bad++ }
      exit bad > 0
    }' "$1" "$2"
}

# The kinds the check reports that the compile has a diagnostic for.
compared='^(number-without-text|unreadable-number|number-order|unbalanced-quote|raw-text-too-long|undecodable-text|message-too-long|too-many-drop-ins|buffer-overflow|text-without-number|continuation-without-text) '

failures=0
for case_dir in "$@"; do
  [[ -f $case_dir/messages.gls ]] || continue
  name=$(basename "$case_dir")
  dir=$scratch/$name
  rm -rf "$dir"
  mkdir -p "$dir/fresh"
  cp "$case_dir/messages.gls" "$dir/"
  cp "$case_dir/messages.gls" "$dir/fresh/"
  [[ -f $case_dir/initial.daf ]] && cp "$case_dir/initial.daf" "$dir/messages.daf"
  status=0
  (cd "$dir" && "$binary" </dev/null >compile.out 2>/dev/null) || status=$?
  check_status=0
  (cd "$dir" && "$binary" --check --color=never messages.gls >/dev/null 2>check.err) ||
    check_status=$?
  compile_kinds "$dir/compile.out" >"$dir/compile.kinds"
  check_kinds "$dir/check.err" | grep -E "$compared" >"$dir/check.kinds"
  if ! check_ties "$dir/check.err" >"$dir/ties"; then
    echo "FAIL $name: a finding of the check is tied to no undecodable text:"
    cat "$dir/ties"
    failures=$((failures + 1))
  fi
  if ! match_kinds "$dir/check.kinds" "$dir/compile.kinds" "$status" >"$dir/mismatch"; then
    echo "FAIL $name: the check and the compile disagree:"
    cat "$dir/mismatch"
    failures=$((failures + 1))
  fi
  # A catalogue that the check passes compiles without a defect into a new file.
  if ((check_status == 0)); then
    fresh=0
    (cd "$dir/fresh" && "$binary" </dev/null >compile.out 2>&1) || fresh=$?
    if ((fresh != 0)); then
      echo "FAIL $name: the check passes it, but its compile into a new file exits $fresh"
      failures=$((failures + 1))
    fi
  fi
done
if ((failures)); then
  echo "check against compile: $failures failure(s)"
  exit 1
fi
echo "check against compile: passed"
