#!/bin/sh
# Builds the program alone with the distribution's build flags (dpkg-buildflags,
# every hardening feature on: fortified functions, stack protector, PIE,
# read-only relocations, immediate binding) and makes the Debian package of
# it with CPack.
#
#   tools/build_deb.sh [OUT]     (OUT defaults to build-deb in the source tree)
#
# Prints the path of the package made in OUT.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-deb}
command -v dpkg-buildflags >/dev/null 2>&1 || {
  echo "build_deb.sh: dpkg-buildflags not found (apt install dpkg-dev)" >&2
  exit 1
}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# The flags name the source tree as the folder to map in debugging data.
cd "$root"
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)

# CMAKE_BUILD_TYPE None: the optimisation and debugging flags are the
# distribution's alone.
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=None -DQUILMAR_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$out" -j "${QUILMAR_JOBS:-4}" --target quilmar quilmar_deb_files >/dev/null
cd "$out"
rm -f quilmar_*.deb
cpack -G DEB >/dev/null
ls "$PWD"/quilmar_*.deb
