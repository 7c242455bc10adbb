#!/bin/sh
# Builds the libFuzzer harnesses of tests/fuzz with clang++ into build-fuzz/
# of the source tree (or the folder given as the first argument).
#
#   tests/fuzz/build.sh [OUT]
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build-fuzz}
compiler=${CXX_FUZZ:-clang++}

command -v "$compiler" >/dev/null 2>&1 || {
  echo "build.sh: $compiler not found; the fuzzers need clang with libFuzzer" >&2
  exit 1
}
cmake -S "$root/tests/fuzz" -B "$out" -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$out" -j"$(nproc 2>/dev/null || echo 4)"
