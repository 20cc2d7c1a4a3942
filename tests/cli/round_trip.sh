#!/usr/bin/env bash
# The decompiler's promise: the catalogue it writes, compiled in an empty
# directory, gives back the same message file byte for byte.
#   round_trip.sh CATFORGE SCRATCH_DIR CATALOGUE_OR_CASE_DIR...
# A case folder is compiled as run_case.sh does (with its initial.daf, if
# any); a file is compiled as it is. A folder whose run does not reach its
# statistics (an input/output failure, a failed read-back) has no message
# file to give back and is passed over. A message file left partly by an
# earlier run may not be reproducible: the decompiler must then say so and
# exit 1, and the case counts as passed.
set -uo pipefail
# shellcheck source=tests/support/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
binary=$(realpath "$1")
scratch=$2
shift 2

index=0
for source in "$@"; do
  index=$((index + 1))
  dir=$scratch/$index
  rm -rf "$dir"
  mkdir -p "$dir/first" "$dir/again"
  earlier=no
  if [[ -d $source ]]; then
    [[ -f $source/messages.gls ]] && cp "$source/messages.gls" "$dir/first/"
    if [[ -f $source/initial.daf ]]; then
      cp "$source/initial.daf" "$dir/first/messages.daf"
      earlier=yes
    fi
  else
    cp "$source" "$dir/first/messages.gls"
  fi
  (cd "$dir/first" && "$binary" </dev/null >stdout.txt 2>stderr.txt)
  if ! grep -q $'^  The maximum available is           64\r$' "$dir/first/stdout.txt"; then
    echo "$source: the run did not end normally; passed over"
    continue
  fi
  status=0
  "$binary" --decompile="$dir/first/messages.daf" >"$dir/back.gls" 2>"$dir/decompile.err" ||
    status=$?
  if [[ $earlier == yes && $status == 1 && -s $dir/decompile.err ]]; then
    echo "$source: left by an earlier run, not reproducible: $(head -n 1 "$dir/decompile.err")"
    continue
  fi
  if [[ $status != 0 ]]; then
    fail "$source: --decompile exited $status: $(head -c 300 "$dir/decompile.err")"
    continue
  fi
  (cd "$dir/again" && "$binary" -q ../back.gls </dev/null >stdout.txt 2>stderr.txt)
  if ! cmp -s "$dir/first/messages.daf" "$dir/again/messages.daf"; then
    fail "$source: the decompiled catalogue compiles to a different file ($dir)"
    cmp "$dir/first/messages.daf" "$dir/again/messages.daf" | head -n 3
  fi
done

if ((failures)); then
  echo "round trip: $failures failure(s)"
  exit 1
fi
echo "round trip: passed"
