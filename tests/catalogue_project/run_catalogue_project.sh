#!/usr/bin/env bash
# catforge_add_catalogue in a project of its own: a program that links a
# catalogue is given the path of the file it will read, the installed one
# when the file is installed, on the command line, in a generated C header
# or in a Fortran include file.
#   run_catalogue_project.sh CATFORGE MODULE SOURCE_DIR WORK_DIR
set -euo pipefail
catforge=$1 module=$2 here=$3 work=$4
fail() {
  echo "catalogue.project: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work/project"
cp "$here"/CMakeLists.txt "$here"/*.c "$here"/*.f90 "$work/project/"
printf 'message_number = 1\nmessage = %s\n' "'One.'" >"$work/project/one.gls"
printf 'message_number = 1\nmessage = %s\n' "'Eins.'" >"$work/project/de.gls"
# An apostrophe, and more than 132 characters in all: the include file has
# to double the one and continue its line.
long=$(printf 'd%.0s' {1..100})
prefix="$work/it's here/$long"
build=$work/project/build
cmake -S "$work/project" -B "$build" -G Ninja "-DCATFORGE=$catforge" "-DCATFORGE_MODULE=$module" \
  "-DCMAKE_INSTALL_PREFIX=$prefix" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configure"; }
cmake --build "$build" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "build"; }

[[ $("$build/where_local") == "$build/out/local.daf" ]] || fail "local: $("$build/where_local")"
installed="$prefix/share/app"
for program in where_installed where_header where_fortran; do
  case $program in
    where_installed) want=$installed/app.daf ;;
    *) want=$installed/generated.daf ;;
  esac
  [[ $("$build/$program") == "$want" ]] || fail "$program: $("$build/$program"), not $want"
done
printf '%s\n' "$build/generated.daf" "$installed/generated.daf" | cmp -s - "$build/properties.txt" ||
  fail "properties: $(cat "$build/properties.txt")"
# The Fortran file stays inside free form's 132 columns and was compiled as
# it is, with no preprocessor.
if awk 'length > 132' "$build/generated/app_messages.inc" | grep -q .; then
  fail "a line of app_messages.inc is longer than 132 characters"
fi
grep -q -- "-cpp" "$build/build.ninja" && fail "Fortran compiled with the preprocessor"

# Installed, the programs find their files where they say.
cmake --install "$build" >/dev/null
cmp "$build/app.daf" "$installed/app.daf"
cmp "$build/generated.daf" "$installed/generated.daf"
# The translation, compiled against its base, lies under its language.
[[ $("$catforge" --dump="$installed/de/app.daf") == "1 0 0 8 Eins." ]] ||
  fail "the translation holds $("$catforge" --dump="$installed/de/app.daf")"

# Configured again without a change, nothing is rebuilt: the generated
# files are not rewritten.
cmake -S "$work/project" -B "$build" >/dev/null
cmake --build "$build" | grep -q 'no work to do' || fail "a second build had work to do"

# Refused at configure time, each with its reason.
while IFS='|' read -r bad reason; do
  if cmake -S "$work/project" -B "$work/bad-$bad" -G Ninja "-DCATFORGE=$catforge" \
    "-DCATFORGE_MODULE=$module" "-DBAD=$bad" >"$work/$bad.log" 2>&1; then
    fail "$bad was accepted"
  fi
  grep -q -- "$reason" "$work/$bad.log" || fail "$bad: no reason given: $(cat "$work/$bad.log")"
done <<'CASES'
nameless|HEADER and FORTRAN_INCLUDE need DEFINE for the name
not_a_name|DEFINE '9_lives' is not a name for a header
too_long|longer than a Fortran name
CASES
echo "catalogue.project: passed"
