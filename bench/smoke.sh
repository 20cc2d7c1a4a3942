#!/usr/bin/env bash
# The benchmark's smoke run: a generated catalogue of 10 000 messages must
# keep to 132 columns and compile as cleanly as the shipped sample.
#   smoke.sh CATFORGE GENERATOR SCRATCH_DIR [N]
set -uo pipefail

here=$(dirname "$(realpath "$0")")
binary=$(realpath "$1")
generator=$(realpath "$2")
scratch=$3
count=${4:-10000}
export LC_ALL=C

rm -rf "$scratch"
mkdir -p "$scratch/gen"
"$generator" "$count" 1 "$scratch/gen" || { echo "FAIL: the generator failed"; exit 1; }

long=$(awk 'length($0) > 132' "$scratch/gen/messages.gls" | head -n 3)
[[ -z $long ]] || { echo "FAIL: catalogue lines longer than 132 columns: $long"; exit 1; }

bash "$here/../tests/check_clean_catalogue.sh" "$binary" "$scratch/gen/messages.gls" "$scratch/run" &&
  rm -rf "$scratch"
