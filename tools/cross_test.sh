#!/bin/sh
# Builds the program and its tests for another Linux architecture with
# Debian's cross compiler TRIPLET-g++, GoogleTest included (from the sources
# in /usr/src/googletest, which libgtest-dev ships), and runs the tests: a
# 32-bit x86 build directly on an x86_64 kernel, any other under qemu-user.
#
#   tools/cross_test.sh TRIPLET [OUT] [CTEST ARGUMENTS...]
#   tools/cross_test.sh i686-linux-gnu
#   tools/cross_test.sh s390x-linux-gnu build-s390x -L unit
#
# OUT defaults to build-TRIPLET in the source tree; the tests that ctest runs
# are all of them unless ctest arguments say otherwise.
set -eu

[ $# -ge 1 ] || { echo "usage: tools/cross_test.sh TRIPLET [OUT] [CTEST ARGUMENTS...]" >&2; exit 2; }
target=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-$target
if [ $# -ge 1 ]; then
  out=$1
  shift
fi
jobs=${QUILMAR_JOBS:-4}

command -v "$target-g++" >/dev/null 2>&1 || {
  echo "cross_test.sh: $target-g++ not found (apt install g++-$target)" >&2
  exit 1
}
[ -f /usr/src/googletest/CMakeLists.txt ] || {
  echo "cross_test.sh: /usr/src/googletest not found (apt install libgtest-dev)" >&2
  exit 1
}

# GoogleTest for the target, built once per build folder, with the same
# file-offset and time interface as the program.
gtest=$out/googletest
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$gtest/build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/cross-linux.cmake" -DQUILMAR_TARGET="$target" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    -DCMAKE_INSTALL_PREFIX="$gtest/install" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_CXX_FLAGS="-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64" >/dev/null
  cmake --build "$gtest/build" -j "$jobs" >/dev/null
  cmake --install "$gtest/build" >/dev/null
fi

cmake -S "$root" -B "$out" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/cross-linux.cmake" -DQUILMAR_TARGET="$target" \
  -DCMAKE_FIND_ROOT_PATH="$gtest/install" -DCMAKE_PREFIX_PATH="$gtest/install" >/dev/null
cmake --build "$out" -j "$jobs"
ctest --test-dir "$out" -j "$jobs" --output-on-failure "$@"
