#!/usr/bin/env bash
# The check against the compile on COUNT generated catalogues full of
# ordinary mistakes (gen_defects.sh), default 150.
#   compare_generated.sh CATFORGE SCRATCH_DIR [COUNT]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
rm -rf "$2"
mkdir -p "$2/gen"
bash "$here/gen_defects.sh" "$2/gen" "${3:-150}"
bash "$here/compare_with_compile.sh" "$1" "$2/compare" "$2"/gen/*
