#!/usr/bin/env bash
# Builds the program and its tests for another Linux architecture with
# Debian's cross compiler TRIPLET-g++ (or clang), GoogleTest included (from
# the sources in /usr/src/googletest, which libgtest-dev ships), runs the
# tests, and converts the texts of tools/ci/byte_check.sh, which must give
# the bytes of this machine's own build. A 32-bit x86 build runs directly on
# an x86_64 kernel, any other under qemu-user.
#
#   tools/cross_test.sh TRIPLET [OUT] [CTEST ARGUMENTS...]
#   tools/cross_test.sh i686-linux-gnu
#   tools/cross_test.sh s390x-linux-gnu build-s390x -L unit
#
# OUT defaults to build-TRIPLET in the source tree; the tests that ctest runs
# are all of them unless ctest arguments say otherwise. Under the emulator the
# tests labelled needs-tmux, needs-shell, needs-native and slow are left out
# (tests/CMakeLists.txt says why), and so are those labelled needs-gconv when
# the target's own C library converters cannot be had: they are taken from
# the target's libc6 package, unpacked in a cache folder of our own
# (tools/ci/target_packages.sh), which qemu-user sees as the target's root.
#
# Settings from the environment:
#   QUILMAR_JOBS=N              compile and test jobs (4)
#   QUILMAR_CROSS_CLANG=clang++-16   compile with that clang instead
#   QUILMAR_CROSS_BENCH=1       build the benchmarks too (the target's
#                               libbenchmark-dev, unpacked as above)
#   QUILMAR_CROSS_FLAGS=FLAGS   compiler flags, for instance -Werror, taken at
#                               the build folder's first configure
#   QUILMAR_CROSS_TESTS=none    build only, run no test
#   QUILMAR_BYTE_REFERENCE=DIR  the byte check's output of this machine's build
#                               (made from build/ of the source tree when unset
#                               and build/quilmar exists; otherwise no byte check)
#   QUILMAR_CROSS_CACHE=DIR     the cache folder (/var/tmp/quilmar-cross); every
#                               user must be able to read it, since the tests
#                               that drop privileges run the target's programs
#                               from there
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: tools/cross_test.sh TRIPLET [OUT] [CTEST ARGUMENTS...]" >&2; exit 2; }
target=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-$target
if [ $# -ge 1 ]; then
  out=$1
  shift
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${QUILMAR_JOBS:-4}
clang=${QUILMAR_CROSS_CLANG:-}
cache=${QUILMAR_CROSS_CACHE:-/var/tmp/quilmar-cross}
mkdir -p "$cache"
chmod a+rx "$cache"
export QUILMAR_APT_CACHE=$cache/apt

note() { echo "cross_test.sh: $target: $*"; }

if [ -n "$clang" ]; then
  command -v "$clang" >/dev/null 2>&1 || { echo "cross_test.sh: $clang not found" >&2; exit 1; }
fi
command -v "$target-g++" >/dev/null 2>&1 || {
  echo "cross_test.sh: $target-g++ not found (apt install g++-$target)" >&2
  exit 1
}
[ -f /usr/src/googletest/CMakeLists.txt ] || {
  echo "cross_test.sh: /usr/src/googletest not found (apt install libgtest-dev)" >&2
  exit 1
}

case $target in
  i?86-linux-gnu) deb_arch=i386 ;;
  x86_64-linux-gnu) deb_arch=amd64 ;;
  aarch64-linux-gnu) deb_arch=arm64 ;;
  arm-linux-gnueabi) deb_arch=armel ;;
  arm-linux-gnueabihf) deb_arch=armhf ;;
  powerpc64le-linux-gnu) deb_arch=ppc64el ;;
  mips64el-linux-gnuabi64) deb_arch=mips64el ;;
  mipsel-linux-gnu) deb_arch=mipsel ;;
  s390x-linux-gnu) deb_arch=s390x ;;
  *) deb_arch=$(dpkg-architecture -t "$target" -qDEB_HOST_ARCH 2>/dev/null || echo unknown) ;;
esac
native=false
case "$(uname -m):$target" in
  x86_64:i?86-linux-gnu | x86_64:x86_64-linux-gnu) native=true ;;
esac

toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/cross-linux.cmake" -DQUILMAR_TARGET="$target"
           -DQUILMAR_CROSS_CLANG="$clang")

# The root that qemu-user sees: the cross C library's tree, and the target's
# own converters where glibc looks for them.
excluded='needs-tmux|needs-shell|needs-native|slow'
if ! $native; then
  qemu_root=$cache/root-$target
  if tools_out=$("$root/tools/ci/target_packages.sh" "$deb_arch" "$cache/libc6-$deb_arch" libc6 2>&1) &&
     [ -f "$cache/libc6-$deb_arch/usr/lib/$target/gconv/gconv-modules" ]; then
    # Made once, in a folder of its own, and moved into place whole: another
    # run may be using it.
    if [ ! -e "$qemu_root/usr/lib/$target/gconv" ]; then
      staging=$(mktemp -d "$cache/root-$target.XXXXXX")
      mkdir -p "$staging/usr/lib/$target"
      for entry in /usr/"$target"/*; do ln -s "$entry" "$staging/"; done
      ln -s "$cache/libc6-$deb_arch/usr/lib/$target/gconv" "$staging/usr/lib/$target/gconv"
      chmod a+rx "$staging"
      mv -T "$staging" "$qemu_root" 2>/dev/null || rm -rf "$staging"
    fi
    toolchain+=(-DQUILMAR_QEMU_ROOT="$qemu_root")
  else
    printf '%s\n' "$tools_out" >&2
    note "LEFT OUT: the tests labelled needs-gconv and the table tool's check (no libc6:$deb_arch converters)"
    excluded+='|needs-gconv'
    toolchain+=(-DQUILMAR_QEMU_ROOT="/usr/$target")
  fi
fi

extra=()
if [ "${QUILMAR_CROSS_BENCH:-}" = 1 ]; then
  bench=$cache/benchmark-$deb_arch
  "$root/tools/ci/target_packages.sh" "$deb_arch" "$bench" libbenchmark-dev libbenchmark1debian
  extra+=(-DQUILMAR_BENCH=ON -Dbenchmark_DIR="$bench/usr/lib/$target/cmake/benchmark")
fi

# GoogleTest for the target, built once per build folder, with the same
# compiler and the same file-offset and time interface as the program.
gtest=$out/googletest
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$gtest/build" "${toolchain[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    -DCMAKE_INSTALL_PREFIX="$gtest/install" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_CXX_FLAGS="-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64" >/dev/null
  cmake --build "$gtest/build" -j "$jobs" >/dev/null
  cmake --install "$gtest/build" >/dev/null
fi

# The flags through CXXFLAGS, so that the toolchain file's own come too.
CXXFLAGS="${QUILMAR_CROSS_FLAGS:-${CXXFLAGS:-}}" cmake -S "$root" -B "$out" "${toolchain[@]}" "${extra[@]}" \
  -DCMAKE_FIND_ROOT_PATH="$gtest/install" -DCMAKE_PREFIX_PATH="$gtest/install" >/dev/null
cmake --build "$out" -j "$jobs"

[ "${QUILMAR_CROSS_TESTS:-}" = none ] && exit 0

emulator=()
if ! $native; then
  read -r -a emulator <<<"$(sed -n 's/^QUILMAR_EMULATOR:INTERNAL=//p' "$out/CMakeCache.txt" | tr ';' ' ')"
  [ ${#emulator[@]} -gt 0 ] || { echo "cross_test.sh: no qemu-user for $target (apt install qemu-user)" >&2; exit 1; }
  left=$(ctest --test-dir "$out" -N -L "$excluded" | sed -n 's/^Total Tests: //p')
  note "LEFT OUT under the emulator: $left tests labelled ${excluded//|/, } (ctest -N -L '$excluded' --test-dir $out lists them)"
  ctest --test-dir "$out" -j "$jobs" --output-on-failure -LE "$excluded" "$@"
else
  ctest --test-dir "$out" -j "$jobs" --output-on-failure "$@"
fi

# The same texts through this build and through the build machine's own.
reference=${QUILMAR_BYTE_REFERENCE:-}
if [ -z "$reference" ] && [ -x "$root/build/quilmar" ]; then
  reference=$out/bytes-reference
  "$root/tools/ci/byte_check.sh" "$reference" "$root/build/quilmar" >/dev/null
fi
if [ -z "$reference" ]; then
  note "LEFT OUT: the byte check (no build of this machine's own in $root/build to compare with)"
  exit 0
fi
tool=$out/tools/make_gb_big5_table
case $excluded in *needs-gconv*) tool="" ;; esac
"$root/tools/ci/byte_check.sh" "$out/bytes" "$out/quilmar" "$tool" "${emulator[@]}"
# The table tool's own run is not in the reference.
if diff -r -x 'table*' "$reference" "$out/bytes" >"$out/bytes.diff"; then
  table_note=""
  [ -n "$tool" ] && table_note=", and the table tool wrote examples/GB-BIG5.TAB"
  note "bytes: $(find "$reference" -type f ! -path "*/table*" | wc -l) files, every one identical to this machine's build$table_note"
else
  head -n 40 "$out/bytes.diff"
  note "bytes DIFFER from this machine's build: $out/bytes.diff"
  exit 1
fi
