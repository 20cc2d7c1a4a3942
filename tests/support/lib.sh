# shellcheck shell=bash
# What the test scripts share (sourced, not run): a failed check is reported
# and counted in $failures, so that a script goes on and names every fault;
# the run's banner time is masked for comparisons.

export LC_ALL=C
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# An empty directory at DIR, whatever was there.
fresh_dir() {  # fresh_dir DIR
  rm -rf "$1"
  mkdir -p "$1"
}

# The banner carries the time of the run; everything else must match exactly.
# Records end in CR LF; the pattern leaves the CR in place.
mask_banner() {  # mask_banner [FILE]
  sed -E 's/^( ccyymmdd = )[0-9]{8}( hhmmss\.sss = )[0-9]{6}\.[0-9]{3}/\1YYYYMMDD\2HHMMSS.SSS/' "$@"
}
