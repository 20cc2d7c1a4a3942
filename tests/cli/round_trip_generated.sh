#!/usr/bin/env bash
# The round trip on a generated catalogue of N messages (default 10 000).
#   round_trip_generated.sh CATFORGE GENERATOR SCRATCH_DIR [N]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
rm -rf "$3"
mkdir -p "$3/gen"
"$2" "${4:-10000}" 5 "$3/gen"
bash "$here/round_trip.sh" "$1" "$3/trip" "$3/gen/messages.gls"
