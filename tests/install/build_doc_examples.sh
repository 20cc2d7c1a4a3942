#!/usr/bin/env bash
# Builds every C, C++ and Fortran example of the README and the manual pages
# against an installed catforge twice, with the pkg-config line the pages
# give and as a CMake project, runs both builds beside a compiled sample
# catalogue and requires the same output and status of each; builds the
# README's CMake snippets as a project with the sample catalogue and
# installs it.
#   build_doc_examples.sh SOURCE_DIR PREFIX WORK_DIR RUN_DIR
# PREFIX holds the installed package (lib*/pkgconfig, the CMake package);
# RUN_DIR holds messages.daf. The examples are taken from the pages as they
# are written (tests/docs/extract_examples.sh), so they cannot drift.
set -euo pipefail
src=$1 prefix=$2 work=$3 run=$4
fail() {
  echo "doc examples: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/src" "$work/pc" "$work/cmake"
bash "$src/tests/docs/extract_examples.sh" "$src" "$work/src"
cd "$work/src"
# A fragment (no main program) is a body of main.
for f in *.c *.cpp; do
  [[ -e $f ]] || continue
  grep -q 'main(' "$f" && continue
  header=errproc_c.h
  [[ $f == *.cpp ]] && header=errproc.h
  { printf '#include <catforge/%s>\nint main(void) {\n' "$header"; cat "$f"; printf 'return 0;\n}\n'; } >"$f.new"
  mv "$f.new" "$f"
done
programs=$(ls -- *.c *.cpp *.f90 2>/dev/null || true)
[[ -n $programs ]] || fail "no examples found"

pcdir=$(dirname "$(find "$prefix" -name catforge.pc | head -n 1)")
pc() { PKG_CONFIG_PATH=$pcdir pkg-config "$@"; }
# shellcheck disable=SC2046
for f in $programs; do
  exe=$work/pc/${f%.*}
  case $f in
    *.c) cc -std=c99 -o "$exe" "$f" $(pc --cflags --libs catforge) ;;
    *.cpp) c++ -std=c++17 -o "$exe" "$f" $(pc --cflags --libs catforge) ;;
    *.f90) (cd "$work/pc" && gfortran -o "$exe" "$work/src/$f" $(pc --cflags --libs catforge-fortran)) ;;
  esac || fail "$f does not build with pkg-config"
done

{
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(doc_examples C CXX Fortran)\n'
  printf 'find_package(catforge REQUIRED)\n'
  for f in $programs; do
    target=${f%.*} library=catforge::errproc
    [[ $f == *.f90 ]] && library=catforge::fortran
    printf 'add_executable(%s %s/%s)\ntarget_link_libraries(%s PRIVATE %s)\n' \
      "$target" "$work/src" "$f" "$target" "$library"
    [[ $f == *.cpp ]] && printf 'target_compile_features(%s PRIVATE cxx_std_17)\n' "$target"
  done
} >"$work/cmake/CMakeLists.txt"
cmake -S "$work/cmake" -B "$work/cmake/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "the CMake project does not configure"; }
cmake --build "$work/cmake/build" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; fail "the examples do not build with CMake"; }

# Both builds of an example behave alike; none ends by a signal.
for f in $programs; do
  name=${f%.*}
  for build in pc cmake/build; do
    status=0
    (cd "$run" && "$work/$build/$name") >"$work/$name.${build%%/*}.out" 2>&1 || status=$?
    ((status < 128)) || fail "$f ($build) ended with status $status"
    echo "status $status" >>"$work/$name.${build%%/*}.out"
  done
  cmp -s "$work/$name.pc.out" "$work/$name.cmake.out" ||
    fail "$f: the pkg-config and the CMake builds differ: $(diff "$work/$name.pc.out" "$work/$name.cmake.out")"
done

# The README's CMake snippets in one project: a program `app` that prints
# the message file's path it was compiled with; installed, the path is the
# installed file's.
if ls readme-*.cmake >/dev/null 2>&1; then
  mkdir -p "$work/readme"
  cp "$src/examples/messages.gls" "$work/readme/"
  printf '#include <cstdio>\nint main() { std::puts(APP_MESSAGES); }\n' >"$work/readme/app.cpp"
  {
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(readme CXX)\nadd_executable(app app.cpp)\n'
    cat readme-*.cmake
  } >"$work/readme/CMakeLists.txt"
  if ! { cmake -S "$work/readme" -B "$work/readme/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$work/readme-root" && cmake --build "$work/readme/build" &&
    cmake --install "$work/readme/build"; } >"$work/readme.log" 2>&1; then
    cat "$work/readme.log" >&2
    fail "the README's CMake snippets do not build"
  fi
  path=$("$work/readme/build/app")
  [[ $path == "$work/readme-root/share/app/messages.daf" ]] || fail "app knows its messages as $path"
  cmp "$path" "$run/messages.daf" || fail "the installed $path is not the sample's message file"
fi
echo "doc examples: $(wc -w <<<"$programs") programs built both ways"
