#!/usr/bin/env bash
# Makes sure the tools that building and testing need are present.
#   tools/deps.sh build   compiler, CMake, Ninja, GoogleTest, utf8proc, pybind11
#   tools/deps.sh test    the same, plus what the end-to-end scripts call and pytest
#   tools/deps.sh tsan    the same as build, plus clang for the tsan preset
#   tools/deps.sh lint    the same as build, plus clang-format and clang-tidy
#   tools/deps.sh fuzz    the same as build, plus clang++ able to link a libFuzzer harness
#   tools/deps.sh differential  the same as build, plus python3 for the independent reference
#   tools/deps.sh bench   the same as build, plus msgfmt and strace for the benchmark
#   tools/deps.sh plot    the same as build, plus gnuplot for the benchmark's plot
#   tools/deps.sh package the same as test, plus lintian for the Debian packages
#   tools/deps.sh browser the same as build, plus chromium and python3 for the reference page's test
# As root, missing Debian packages are installed; otherwise the script stops
# with one line naming the package, so a fresh machine never fails halfway.
set -euo pipefail

mode=${1:-build}
updated=no

need() {  # need PACKAGE -- what is missing
  local package=$1
  if [[ $(id -u) -ne 0 ]]; then
    echo "tools/deps.sh: missing $2; install it with: sudo apt-get install -y $package" >&2
    exit 1
  fi
  if [[ $updated == no ]]; then
    apt-get update -qq
    updated=yes
  fi
  echo "tools/deps.sh: installing $package ($2)"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >/dev/null
}

have() { command -v "$1" >/dev/null 2>&1; }

have g++ || need g++ "the C++ compiler g++"
have cmake || need cmake "cmake"
have ninja || need ninja-build "ninja"
# The Fortran module of the library is built and tested with gfortran.
have gfortran || need gfortran "the Fortran compiler gfortran"

# The presets file needs CMake 3.25.
version=$(cmake --version | sed -n 's/^cmake version \([0-9]*\.[0-9]*\).*/\1/p')
if [[ -z $version ]] || ! printf '3.25\n%s\n' "$version" | sort -C -V; then
  echo "tools/deps.sh: cmake ${version:-?} is too old; 3.25 or later is needed" >&2
  exit 1
fi

gtest_config=$(ls /usr/lib/*/cmake/GTest/GTestConfig.cmake /usr/lib/cmake/GTest/GTestConfig.cmake \
  /usr/share/cmake/GTest/GTestConfig.cmake 2>/dev/null | head -n 1 || true)
if [[ ! -f /usr/include/gtest/gtest.h || -z $gtest_config ]]; then
  need libgtest-dev "GoogleTest (gtest/gtest.h and its CMake package)"
fi

# The compiler shows text in terminal columns, as utf8proc gives them.
if [[ ! -f /usr/include/utf8proc.h ]]; then
  need libutf8proc-dev "utf8proc (utf8proc.h and its library)"
fi

# The Python module (CATFORGE_PYTHON) is built with pybind11 for the
# system's python3.
[[ -f /usr/include/pybind11/pybind11.h ]] || need pybind11-dev "pybind11 (its headers and CMake package)"
compgen -G '/usr/include/python3*/Python.h' >/dev/null || need python3-dev "the headers of python3"
/usr/bin/python3 -c 'import pybind11' 2>/dev/null || need python3-pybind11 "pybind11 for python3"

if [[ $mode == tsan ]]; then
  have clang++ || need clang "clang (ThreadSanitizer)"
fi

if [[ $mode == test || $mode == package ]]; then
  # run_case.sh compares bytes and shows differences with these.
  have cmp || need diffutils "cmp"
  have diff || need diffutils "diff"
  have sed || need sed "sed"
  # The install and package tests build a consumer with pkg-config, unpack
  # the Debian package and render the manual page.
  have pkg-config || need pkg-config "pkg-config"
  have dpkg-deb || need dpkg "dpkg-deb"
  have groff || need groff-base "groff"
  # The reader's lookup benchmark is built with Google Benchmark.
  [[ -f /usr/include/benchmark/benchmark.h ]] || need libbenchmark-dev "Google Benchmark"
  # The fault tests switch to an unprivileged user and limit file sizes.
  have setpriv || need util-linux "setpriv"
  # A test traces the silent message path for system calls.
  have strace || need strace "strace"
  # The Python module's tests.
  /usr/bin/python3 -c 'import pytest' 2>/dev/null || need python3-pytest "pytest for python3"
fi

if [[ $mode == package ]]; then
  # The packages' dependencies are computed from their binaries, and checked.
  have dpkg-shlibdeps || need dpkg-dev "dpkg-shlibdeps"
  have lintian || need lintian "lintian"
fi

if [[ $mode == differential ]]; then
  # The independent reference and its generators are Python scripts.
  have python3 || need python3 "python3"
  have timeout || need coreutils "timeout"
  have cmp || need diffutils "cmp"
fi

if [[ $mode == bench ]]; then
  # The benchmark's peer (msgfmt) and its counter of system calls when perf cannot.
  have msgfmt || need gettext "msgfmt"
  have strace || need strace "strace"
fi

if [[ $mode == plot ]]; then
  # The benchmark's plot.
  have gnuplot || need gnuplot-nox "gnuplot"
fi

if [[ $mode == browser ]]; then
  # The web page of the message reference is rendered in headless Chromium,
  # driven over its DevTools pipe by a Python script.
  have python3 || need python3 "python3"
  have "${CATFORGE_CHROMIUM:-chromium}" || need chromium "chromium (headless)"
fi

if [[ $mode == lint ]]; then
  have clang-format || need clang-format "clang-format"
  have clang-tidy || need clang-tidy "clang-tidy"
fi

if [[ $mode == fuzz ]]; then
  have clang++ || need clang "clang (libFuzzer)"
  # clang++ must link a fuzzer with both sanitizers; the runtime comes separately.
  probe=$(mktemp -d)
  trap 'rm -rf "$probe"' EXIT
  fuzzer_links() {
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
      >"$probe/probe.cpp"
    clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1
  }
  if ! fuzzer_links; then
    major=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
    need "libclang-rt-${major}-dev" "the libFuzzer and sanitizer runtime of clang ${major}"
    fuzzer_links || { echo "tools/deps.sh: clang++ still cannot link a fuzzer" >&2; exit 1; }
  fi
fi
