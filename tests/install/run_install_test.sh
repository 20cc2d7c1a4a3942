#!/usr/bin/env bash
# Installs catforge into a staging prefix (or unpacks its Debian package),
# checks that its include directory holds the API only, and builds the
# example consumer in C++, C and Fortran against it, with find_package and
# with pkg-config; every build must issue a stored message with the same bytes.
# The examples of the README and the manual pages are built both ways too.
# In shared mode the sources are built again with shared libraries, whose
# exported symbols must be the API only.
#   run_install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR [install|deb|shared]
set -euo pipefail
build=$1 src=$2 work=$3 mode=${4:-install}

rm -rf "$work"
mkdir -p "$work"
if [[ $mode == deb ]]; then
  # The three packages by role, made from this tree and a shared one, unpacked
  # into a scratch root: each holds its own part and nothing of another's.
  bash "$src/tools/package.sh" "$build" "$work/pkg" >/dev/null
  arch=$(gcc -print-multiarch)
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  major=${version%%.*}
  packages=("libcatforge${major}" libcatforge-dev catforge)
  grep -q '^CATFORGE_PYTHON:BOOL=ON$' "$build/CMakeCache.txt" && packages+=(python3-catforge)
  for package in "${packages[@]}"; do
    deb=$work/pkg/${package}_${version}-1_$(dpkg --print-architecture).deb
    [[ -f $deb ]] || { echo "no package $deb" >&2; exit 1; }
    dpkg-deb -x "$deb" "$work/root"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/$package.files"
    [[ $(dpkg-deb -f "$deb" Version) == "$version-1" ]]
    # A synopsis and a description of several lines.
    (($(dpkg-deb -f "$deb" Description | wc -l) >= 3)) || { echo "$package: short description" >&2; exit 1; }
    for f in copyright changelog.Debian.gz; do
      grep -qx "./usr/share/doc/$package/$f" "$work/$package.files" ||
        { echo "$package lacks /usr/share/doc/$package/$f" >&2; exit 1; }
    done
  done
  role_check() {  # role_check PACKAGE PATTERN: every file but the docs matches
    if grep -v "^./usr/share/doc/" "$work/$1.files" | grep -v -E "$2" >&2; then
      echo "$1 holds files of another role" >&2
      exit 1
    fi
  }
  role_check "libcatforge${major}" "^./usr/lib/$arch/libcatforge-[a-z]+\.so\.${major}(\.[0-9.]+)?\$"
  role_check libcatforge-dev "^./usr/(include/catforge/|lib/$arch/(libcatforge-[a-z]+\.(a|so)\$|cmake/catforge/|pkgconfig/)|share/cmake/catforge/|share/man/man3/)"
  role_check catforge '^./usr/(bin/catforge|share/man/man1/catforge\.1\.gz)$'
  if [[ " ${packages[*]} " == *" python3-catforge "* ]]; then
    role_check python3-catforge \
      '^./usr/lib/python3/dist-packages/catforge/(__init__\.pyi?|py\.typed|_catforge\.cpython-[^/]+\.so)$'
    dpkg-deb -f "$work/pkg/python3-catforge_${version}-1_"*.deb Depends |
      grep -q "libcatforge${major} (= $version-1), python3 (>= 3\.[0-9]*), python3 (<< 3\.[0-9]*)" ||
      { echo "python3-catforge: wrong dependencies" >&2; exit 1; }
  fi
  grep -qx "./usr/lib/$arch/libcatforge-errproc.so.$major" "$work/libcatforge${major}.files"
  grep -qx "./usr/lib/$arch/libcatforge-errproc.a" "$work/libcatforge-dev.files"
  # Dependencies from the binaries, with versions; the program and the
  # development files on the libraries of exactly this version.
  # The runtime library wraps by utf8proc's widths; the static libraries of
  # the development files link it.
  for package in "libcatforge${major}" catforge; do
    dpkg-deb -f "$work/pkg/${package}_${version}-1_"*.deb Depends | grep -q -E 'libc6 \(>= [0-9.]+\)' ||
      { echo "$package: no versioned libc6 dependency" >&2; exit 1; }
  done
  dpkg-deb -f "$work/pkg/libcatforge${major}_${version}-1_"*.deb Depends | grep -q 'libutf8proc' ||
    { echo "libcatforge${major}: no utf8proc dependency" >&2; exit 1; }
  dpkg-deb -f "$work/pkg/libcatforge-dev_${version}-1_"*.deb Depends | grep -q 'libutf8proc-dev' ||
    { echo "libcatforge-dev: no libutf8proc-dev dependency" >&2; exit 1; }
  for package in libcatforge-dev catforge; do
    dpkg-deb -f "$work/pkg/${package}_${version}-1_"*.deb Depends |
      grep -q "libcatforge${major} (= $version-1)" ||
      { echo "$package does not depend on libcatforge${major} $version-1" >&2; exit 1; }
  done
  # Stripped: no symbol table in the program or the libraries.
  for f in "$work/root/usr/bin/catforge" "$work/root/usr/lib/$arch/libcatforge-errproc.so.$version"; do
    if readelf -S "$f" | grep -q -E '\.(symtab|debug_info)'; then
      echo "$f is not stripped" >&2
      exit 1
    fi
  done
  # lintian comes with the test's packages (tools/deps.sh package).
  lintian --fail-on error "$work"/pkg/*.deb >"$work/lintian.txt" 2>&1 ||
    { cat "$work/lintian.txt" >&2; echo "lintian reports errors" >&2; exit 1; }
  prefix=$work/root/usr
  export LD_LIBRARY_PATH=$prefix/lib/$arch
elif [[ $mode == shared ]]; then
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCATFORGE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/build" >/dev/null
  cmake --install "$work/build" --prefix "$work/root" >/dev/null
  prefix=$work/root
  libdir=$(dirname "$(find "$prefix" -name libcatforge-errproc.so | head -n 1)")
  export LD_LIBRARY_PATH=$libdir
  for lib in recio machconst errproc catalogue fortran; do
    so=$libdir/libcatforge-$lib.so
    readelf -d "$so" | grep -q "SONAME.*libcatforge-$lib\.so\.[0-9]" ||
      { echo "$so: no SONAME" >&2; exit 1; }
  done
  # The C and C++ libraries export exactly the symbols the version script
  # names, and the script names none that is not exported.
  sed -n -E 's/^ +("[^"]+"|catforge_[a-z0-9_]+);$/\1/p' "$src/cmake/exports.map" | sort -u \
    >"$work/exports.named"
  mkdir -p "$work/libs"
  for lib in recio machconst errproc catalogue; do
    mkdir -p "$work/libs/$lib"
    ln -sf "$libdir/libcatforge-$lib.so" "$work/libs/$lib/"
  done
  bash "$src/tools/exports.sh" "$work/libs" >"$work/exports.found"
  if ! diff -u "$work/exports.named" "$work/exports.found" >&2; then
    echo "the exported symbols differ from cmake/exports.map (- named only, + exported only)" >&2
    exit 1
  fi
  # The Fortran module's symbols are named by the compiler after the module.
  if nm -D --defined-only "$libdir/libcatforge-fortran.so" | awk '{ print $3 }' |
    grep -v -E '^__catforge_errproc_MOD_' >&2; then
    echo "libcatforge-fortran.so exports more than its module" >&2
    exit 1
  fi
else
  cmake --install "$build" --prefix "$work/root" >/dev/null
  prefix=$work/root
fi

# The installed headers: exactly these, and none with process state or a seam.
(cd "$prefix/include" && find . -type f | sort) >"$work/headers"
printf '%s\n' ./catforge/catalogue.h ./catforge/catforge_errproc.f90 ./catforge/errproc.h \
  ./catforge/errproc_c.h ./catforge/fortran/catforge_errproc.mod ./catforge/machconst.h \
  ./catforge/message_file.h ./catforge/message_format.h ./catforge/stop.h >"$work/headers.expected"
if ! cmp -s "$work/headers.expected" "$work/headers"; then
  echo "installed include directory differs:" >&2
  diff "$work/headers.expected" "$work/headers" >&2 || true
  exit 1
fi
# Installed headers include one another by the installed names only.
if grep -n '#include "' -r "$prefix/include/catforge" | grep -v '#include "catforge/' >&2; then
  echo "an installed header includes a name that is not installed" >&2
  exit 1
fi
if grep -n -E 'error_state|file_ops|reset_|stop_hook|thread_local|unit_table|recio_detail' \
  -r "$prefix/include/catforge" --include='*.h' >&2; then
  echo "an installed header shows process state or a test seam" >&2
  exit 1
fi

# The installed program compiles the sample; the consumers read its output.
mkdir "$work/run"
cp "$src/examples/messages.gls" "$work/run/"
(cd "$work/run" && "$prefix/bin/catforge" >/dev/null)
# One version: the program's, the CMake package's and pkg-config's.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ $("$prefix/bin/catforge" --version) == "catforge $version" ]]
grep -q "set(PACKAGE_VERSION \"$version\")" "$(find "$prefix" -name catforgeConfigVersion.cmake)"

# A project that enables no language finds the package and compiles a catalogue.
mkdir -p "$work/none"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(none NONE)\nfind_package(catforge %s REQUIRED)\ncatforge_add_catalogue(TARGET m SOURCE %s OUTPUT m.daf)\n' \
  "${version%.*}" "$src/examples/messages.gls" >"$work/none/CMakeLists.txt"
cmake -S "$work/none" -B "$work/none/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/none/build" >/dev/null
cmp "$work/run/messages.daf" "$work/none/build/m.daf"
# Compatible within the major version only.
next_major=$((${version%%.*} + 1))
sed -i "s/find_package(catforge [0-9.]* /find_package(catforge $next_major.0 /" "$work/none/CMakeLists.txt"
if cmake -S "$work/none" -B "$work/none/build2" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  echo "version $next_major.0 accepted from $version" >&2
  exit 1
fi

cmake -S "$src/examples/consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
# The C and the Fortran program also in projects of their language alone.
for lang in c fortran; do
  cmake -S "$src/tests/install/${lang}_only" -B "$work/${lang}_only" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_DIR="$src/examples/consumer" >/dev/null
  cmake --build "$work/${lang}_only" >/dev/null
done

# catforge_add_catalogue compiled the sample at build time: the same file as
# the installed program's, its listing beside it, and installed where asked.
cmp "$work/run/messages.daf" "$work/consumer/messages.daf"
grep -q $'^  The maximum available is           64\r$' "$work/consumer/messages.daf.log"
cmake --install "$work/consumer" --prefix "$work/consumer-root" >/dev/null
cmp "$work/run/messages.daf" "$work/consumer-root/share/catforge_example/messages.daf"

# A project of its own: the step runs again only when the catalogue changed,
# builds from nothing each time, and a defect found by the check fails the
# build with its diagnostic. A program that links the target is built after
# the message file and knows its path; a second catalogue is built with
# WERROR and the compile's OPTIONS, a third with WERROR and WARNINGS.
mkdir -p "$work/own"
cat >"$work/own/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(own_catalogue CXX)
find_package(catforge 0.2 REQUIRED)
catforge_add_catalogue(TARGET own_messages SOURCE own.gls OUTPUT out/own.daf DEFINE OWN_MESSAGES)
add_executable(where where.cpp)
target_link_libraries(where PRIVATE own_messages)
get_target_property(own_file own_messages CATFORGE_MESSAGE_FILE)
file(WRITE ${CMAKE_BINARY_DIR}/property.txt "${own_file}\n")
catforge_add_catalogue(TARGET strict_messages SOURCE strict.gls OUTPUT strict.daf WERROR
  OPTIONS -q)
catforge_add_catalogue(TARGET tuned_messages SOURCE tuned.gls OUTPUT tuned.daf WERROR
  WARNINGS -Wno-error=number-gap -Wno-unset-key)
CMAKE
cat >"$work/own/where.cpp" <<'CPP'
#include <cstdio>
#include <fstream>
// The message file exists when the program is built, and the program knows where.
int main() {
  std::ifstream file(OWN_MESSAGES, std::ios::binary);
  std::printf("%s %s\n", OWN_MESSAGES, file ? "exists" : "missing");
}
CPP
printf 'message_number = 1\nmessage = %s\n' "'Ours.'" >"$work/own/own.gls"
printf 'message_number = 1\nmessage = %s\n' "'Strict.'" >"$work/own/strict.gls"
# An intended gap and a key no setter fills: under WERROR the first is
# reported without failing, the second not at all.
printf 'message_number = 1\nmessage = %s\nmessage_number = 3\nmessage = %s\n' "'One.'" \
  "'Three %(A1).'" >"$work/own/tuned.gls"
cmake -S "$work/own" -B "$work/own/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/own/build" --target where >/dev/null
cmake --build "$work/own/build" --target tuned_messages_build >"$work/own/tuned.txt" 2>&1
grep -q "tuned.gls:3:18: warning: .*\[catforge-number-gap\]" "$work/own/tuned.txt"
if grep -q "catforge-unset-key" "$work/own/tuned.txt"; then
  echo "a warning turned off by WARNINGS was reported" >&2
  exit 1
fi
[[ -f $work/own/build/tuned.daf ]]
[[ $("$work/own/build/where") == "$work/own/build/out/own.daf exists" ]]
[[ $(cat "$work/own/build/property.txt") == "$work/own/build/out/own.daf" ]]
cmake --build "$work/own/build" >/dev/null
[[ $(stat -c %s "$work/own/build/out/own.daf") == 2048 ]]
cmake --build "$work/own/build" | grep -q 'no work to do'
printf 'message_number = 1\nmessage = %s\nmessage_number = 2\nmessage = %s\n' "'Ours.'" "'More.'" \
  >"$work/own/own.gls"
cmake --build "$work/own/build" | grep -q 'Compiling message catalogue own.gls'
[[ $(stat -c %s "$work/own/build/out/own.daf") == 3072 ]]
# One message less: the same file as a clean build, not the earlier one's tail.
printf 'message_number = 1\nmessage = %s\n' "'Ours.'" >"$work/own/own.gls"
cmake --build "$work/own/build" >/dev/null
[[ $(stat -c %s "$work/own/build/out/own.daf") == 2048 ]]
# OPTIONS -q: the listing is left out of the log.
[[ -f $work/own/build/strict.daf && ! -s $work/own/build/strict.daf.log ]]
printf 'message_number = 1\nmessage = %s\n' "'Broken." >"$work/own/own.gls"
if cmake --build "$work/own/build" >"$work/own/broken.txt" 2>&1; then
  echo "a catalogue with an error built" >&2
  exit 1
fi
grep -q "own.gls:2:11: error: .*\[catforge-undecodable-text\]" "$work/own/broken.txt"
# WERROR: a warning (a gap in the numbering) fails the build too.
printf 'message_number = 1\nmessage = %s\n' "'Ours.'" >"$work/own/own.gls"
printf 'message_number = 1\nmessage = %s\nmessage_number = 3\nmessage = %s\n' "'One.'" "'Three.'" \
  >"$work/own/strict.gls"
if cmake --build "$work/own/build" >"$work/own/strict.txt" 2>&1; then
  echo "a catalogue with a warning built under WERROR" >&2
  exit 1
fi
grep -q "strict.gls:3:18: warning: .*\[catforge-number-gap\]" "$work/own/strict.txt"

pcdir=$(dirname "$(find "$prefix" -name catforge.pc | head -n 1)")
pc() { PKG_CONFIG_PATH=$pcdir pkg-config "$@"; }
# The package leaves the language level to the caller. The processor's
# headers compile as C++17, each on its own; the record layer's and the
# catalogue's need C++20.
for h in errproc.h message_file.h message_format.h machconst.h stop.h; do
  # shellcheck disable=SC2046
  printf '#include <catforge/%s>\n' "$h" |
    c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -x c++ - $(pc --cflags catforge) ||
    { echo "$h does not compile as C++17" >&2; exit 1; }
done
# The include path is the include directory itself, and the runtime's
# module links no part of the compiler; the compiler's library has its own.
cflags=$(pc --cflags catforge)
cflags=${cflags%% }
[[ $cflags == -I*/include ]] || { echo "catforge.pc gives $cflags" >&2; exit 1; }
if pc --libs --static catforge catforge-fortran | grep -q catalogue; then
  echo "the runtime's pkg-config module links the compiler's library" >&2
  exit 1
fi
pc --libs catforge-catalogue | grep -q -- -lcatforge-catalogue
# shellcheck disable=SC2046
printf '#include <catforge/catalogue.h>\nint main() { return catforge::message_file_name.size() == 12 ? 0 : 1; }\n' |
  c++ -std=c++20 -x c++ - -o "$work/catalogue_pc" $(pc --cflags --libs catforge-catalogue)
"$work/catalogue_pc"
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/issue_message_pc" "$src/examples/consumer/issue_message.cpp" \
  $(pc --cflags --libs catforge)
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -o "$work/issue_message_cpp17_pc" \
  "$src/examples/consumer/issue_message.cpp" $(pc --cflags --libs catforge)
# shellcheck disable=SC2046
cc -std=c99 -o "$work/issue_message_c_pc" "$src/examples/consumer/issue_message.c" \
  $(pc --cflags --libs catforge)
# shellcheck disable=SC2046
gfortran -o "$work/issue_message_f_pc" "$src/examples/consumer/issue_message.f90" \
  $(pc --cflags --libs catforge-fortran)
# Built as ILP64 numerical codes are: every default integer and logical of 8 bytes.
# shellcheck disable=SC2046
gfortran -fdefault-integer-8 -Wall -Werror -o "$work/issue_message_f8_pc" \
  "$src/examples/consumer/issue_message.f90" $(pc --cflags --libs catforge-fortran)

# Every example of the README and the manual pages, with the pkg-config
# line they give and with CMake; the README's CMake snippets as a project.
bash "$src/tests/install/build_doc_examples.sh" "$src" "$prefix" "$work/doc" "$work/run" >/dev/null

# Message 1 of the sample, with -3 for its integer key, issued as a deferred
# warning by EXAMPLE and printed when it returns to the caller.
expected=$work/expected
# The prefix " 1 from EXAMPLE" leaves 44 columns, so the heading breaks at the
# blank after "positive"; the stored text keeps its three padding blanks.
printf '\r\n *** WARNING  ERROR 1 from EXAMPLE.  The order of the matrix must be positive\r\n ***          while N = -3 is given.   \r\n' >"$expected"
for exe in "$work/consumer/issue_message" "$work/issue_message_pc" "$work/issue_message_cpp17_pc" \
  "$work/consumer/issue_message_c" "$work/issue_message_c_pc" \
  "$work/consumer/issue_message_f" "$work/issue_message_f_pc" "$work/issue_message_f8_pc" \
  "$work/c_only/issue_message_c" "$work/fortran_only/issue_message_f"; do
  (cd "$work/run" && "$exe" 1 -3) >"$work/out"
  if ! cmp -s "$expected" "$work/out"; then
    echo "unexpected output from $exe:" >&2
    diff <(cat -A "$expected") <(cat -A "$work/out") >&2 || true
    exit 1
  fi
  status=0
  (cd "$work/run" && "$exe" 9999 >/dev/null 2>"$work/err") || status=$?
  [[ $status == 3 ]] || { echo "lookup beyond the file: status $status" >&2; exit 1; }
  grep -q 'message 9999: not in this catalogue' "$work/err"
done

# The Python module, where the tree installs it: the README's session, run
# as a user would, beside the sample's message file.
py_module=$(find "$prefix" -name '_catforge.cpython-*.so' | head -n 1)
if [[ -n $py_module ]]; then
  awk '/^```pycon$/ { on = 1; next } /^```$/ { on = 0 } on' "$src/README.md" >"$work/run/session.txt"
  [[ -s $work/run/session.txt ]] || { echo "README.md has no Python session" >&2; exit 1; }
  (cd "$work/run" && PYTHONPATH=$(dirname "$(dirname "$py_module")") PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -m doctest session.txt) || { echo "the README's Python session fails" >&2; exit 1; }
fi

man_page=$(find "$prefix" -name catforge.1.gz | head -n 1)
MANWIDTH=80 man -l "$man_page" 2>/dev/null | grep -q 'EXIT STATUS' ||
  gzip -dc "$man_page" | groff -man -Tutf8 | grep -q 'EXIT STATUS'
lib_page=$(find "$prefix" -path '*man3/catforge_errproc.3.gz' | head -n 1)
gzip -dc "$lib_page" | groff -man -Tutf8 | grep -q 'catforge_set_message_file'
echo "install test ($mode): passed"
