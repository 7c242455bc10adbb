#!/bin/sh
# The layers check passes on the tree and fails on each kind of include that
# crosses the layers, planted in a copy of the tree.
set -eu
check=$1
src=$2
shift 2
"$check" "$src" "$@"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for plant in 'channels/line_io.h:#include "console/screen.h"' \
             'console/screen.h:#include "channels/line_io.h"' \
             'base/ascii.h:#include "host/file_system.h"' \
             'host/threads.h:#include "base/ascii.h"' \
             'channels/line_io.h:#include "run/job_list.h"' \
             'run/job_list.cc:#include <unistd.h>'; do
  rm -rf "$scratch/src"
  cp -R "$src" "$scratch/src"
  printf '%s\n' "${plant#*:}" >>"$scratch/src/${plant%%:*}"
  if "$check" "$scratch/src" "$@" 2>/dev/null; then
    echo "not caught: ${plant#*:} in ${plant%%:*}" >&2
    exit 1
  fi
done
echo "every planted crossing was caught"
