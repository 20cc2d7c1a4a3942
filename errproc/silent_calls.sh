#!/usr/bin/env bash
# A message issued by number that neither prints nor goes to a handler makes
# no system call once its record has been read: the probe's stretch of
# silent issues, traced, holds no call between its two markers.
#   silent_calls.sh CATFORGE PROBE MESSAGES.GLS SCRATCH
set -euo pipefail
catforge=$1 probe=$2 source=$3 dir=$4
if ! command -v strace >/dev/null; then
  echo "strace is not installed (tools/deps.sh test installs it)"
  exit 77
fi
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
"$catforge" "$source" >listing.txt
# The leak checker of a sanitized build cannot run under a tracer.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  strace -f -o trace.txt "$probe" messages.daf 1000
# Lines of the trace between the markers, and whether the record was read at all.
between=$(awk '/getppid\(/ { marks++; next } marks == 1 { n++ } END { print n + 0 }' trace.txt)
marks=$(grep -c 'getppid(' trace.txt || true)
reads=$(grep -c 'pread64(' trace.txt || true)
if [[ $marks != 2 || $reads -lt 2 ]]; then
  echo "the trace does not show the probe's run (markers $marks, reads $reads):"
  cat trace.txt
  exit 1
fi
if [[ $between != 0 ]]; then
  echo "$between system calls in 1000 silent issues:"
  awk '/getppid\(/ { marks++; next } marks == 1' trace.txt | head -n 20
  exit 1
fi
