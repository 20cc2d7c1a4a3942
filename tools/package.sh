#!/usr/bin/env bash
# Makes the Debian packages libcatforge<N>, libcatforge-dev and catforge,
# and python3-catforge when the tree builds the Python module.
#   tools/package.sh STATIC_BUILD_DIR OUT_DIR
# STATIC_BUILD_DIR is a built tree with static libraries (build/release);
# the shared libraries are built from the same sources in OUT_DIR/shared.
# The .deb files are left in OUT_DIR.
set -euo pipefail
static=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$static/CMakeCache.txt")
shared=$out/shared
python=$(sed -n 's/^CATFORGE_PYTHON:[A-Z]*=//p' "$static/CMakeCache.txt")

cmake -S "$src" -B "$shared" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DCATFORGE_BUILD_TESTS=OFF -DCATFORGE_PYTHON="${python:-OFF}" >/dev/null
cmake --build "$shared" >/dev/null
cmake --build "$static" >/dev/null
# dpkg-shlibdeps finds the program's own libraries in the shared tree.
dirs=$(find "$shared" -name 'libcatforge-*.so.*' -printf '%h\n' | sort -u | paste -sd ';')
(cd "$static" && cpack -G DEB -B "$out" \
  -D "CPACK_INSTALL_CMAKE_PROJECTS=$static;catforge;ALL;/;$shared;catforge;ALL;/" \
  -D "CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS=$dirs" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
