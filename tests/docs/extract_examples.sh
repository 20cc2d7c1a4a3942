#!/usr/bin/env bash
# Writes every example of the README and the manual pages into OUT_DIR, one
# file each, so that the tests build and run them as they are written:
#   extract_examples.sh SOURCE_DIR OUT_DIR
# README.md: each fenced block whose language is cpp, c, fortran, cmake,
# catalogue or listing, as readme-N.<cpp|c|f90|cmake|gls|listing>, N
# counting the blocks from 1. A listing block is the output of the catalogue
# block before it. catforge_errproc.3: each .nf block but the synopsis, as
# errproc3-N.<c|cpp|f90> by what it holds. catforge.1: each .nf block of the
# CATALOGUE section, as catforge1-N.gls.
set -euo pipefail
src=$1 out=$2
mkdir -p "$out"

awk -v out="$out" '
  /^```(cpp|c|fortran|cmake|catalogue|listing)$/ {
    lang = substr($0, 4)
    ext = lang == "fortran" ? "f90" : lang == "catalogue" ? "gls" : lang
    file = sprintf("%s/readme-%d.%s", out, ++n, ext)
    printf "" >file
    next
  }
  /^```$/ && file != "" { close(file); file = ""; next }
  file != "" { print >file }
' "$src/README.md"

# The roff escapes the examples use, back to the characters they stand for.
unroff() {
  sed -e 's/\\-/-/g' -e 's/\\(aq/'"'"'/g' -e 's/\\(dq/"/g' -e 's/\\&//g' -e 's/\\e/\\/g'
}

awk -v out="$out" '
  /^\.SH/ { section = $2 }
  /^\.nf/ && section != "SYNOPSIS" { block = sprintf("%s/errproc3-%d.txt", out, ++n); next }
  /^\.fi/ && block != "" { close(block); block = ""; next }
  block != "" && !/^\.(RS|RE)/ { print >block }
' "$src/man/catforge_errproc.3"
for f in "$out"/errproc3-*.txt; do
  [[ -e $f ]] || continue
  if grep -q '^ *use catforge_errproc' "$f"; then
    ext=f90
  elif grep -q 'catforge::' "$f"; then
    ext=cpp
  else
    ext=c
  fi
  unroff <"$f" >"${f%.txt}.$ext"
  rm "$f"
done

awk -v out="$out" '
  /^\.SH/ { section = $2 }
  /^\.nf/ && section == "CATALOGUE" { block = sprintf("%s/catforge1-%d.gls", out, ++n); next }
  /^\.fi/ && block != "" { close(block); block = ""; next }
  block != "" && !/^\.(RS|RE)/ { print >block }
' "$src/man/catforge.1"
for f in "$out"/catforge1-*.gls; do
  [[ -e $f ]] || continue
  unroff <"$f" >"$f.new"
  mv "$f.new" "$f"
done
