#!/usr/bin/env bash
# Prints the exported symbols of a shared build of the C and C++ libraries,
# one name a line as the version script names them: C names bare, C++ names
# demangled and quoted. For updating cmake/exports.map after an exported call
# is added, changed or taken away; the install test compares the two.
#   tools/exports.sh SHARED_BUILD_DIR
set -euo pipefail
build=$1
for lib in recio machconst errproc catalogue; do
  nm -D --defined-only "$build/$lib/libcatforge-$lib.so"
done | awk '$2 ~ /^[A-Z]$/ { print $3 }' | sort -u | while read -r symbol; do
  demangled=$(c++filt "$symbol")
  if [[ $demangled == "$symbol" ]]; then
    echo "$symbol"
  else
    echo "\"$demangled\""
  fi
done | sort -u
