#!/bin/sh
# First run of quilmar on the bundled example.
#
# Makes a fresh folder BUILD/example-run, copies the bundled table GB-BIG5.TAB,
# the job list QUILMAR.FIL and the GB2312 texts of examples/ into it, runs
# BUILD/quilmar there, and then shows every target decoded from Big5 to UTF-8,
# each checked against iconv's own conversion of its source.
#
# Usage: tools/first_run.sh [BUILD]      (BUILD defaults to build/ of the source tree)
#
# On a terminal the program runs on it, so its own 80x25 screen shows. Without
# one (CI) standard input comes from /dev/null and the program's transcript goes
# to standard output. Exit status: 0 when the run ended normally and every
# target matches iconv, 1 otherwise.

set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -d "$build" ] || { echo "first_run: no build folder $build; build first: cmake -S . -B build && cmake --build build -j" >&2; exit 1; }
build=$(cd "$build" && pwd)
program=$build/quilmar
examples=$root/examples
folder=$build/example-run

fail() {
  echo "first_run: $*" >&2
  exit 1
}

[ -x "$program" ] || fail "no program at $program; build it first: cmake -S . -B build && cmake --build build -j"
[ -s "$examples/GB-BIG5.TAB" ] || fail "the bundled table $examples/GB-BIG5.TAB is missing"
[ -s "$examples/QUILMAR.FIL" ] || fail "the job list $examples/QUILMAR.FIL is missing"
command -v iconv >/dev/null 2>&1 || fail "iconv is needed to show and check the targets"

rm -rf "$folder"
mkdir -p "$folder"
cp "$examples/GB-BIG5.TAB" "$examples/QUILMAR.FIL" "$folder/"
for text in "$examples"/*.TXT; do
  cp "$text" "$folder/"
done

echo "Running $program in $folder"
status=0
if [ -t 0 ] && [ -t 1 ]; then
  (cd "$folder" && "$program") || status=$?
  # The program leaves its screen in place; continue below it.
  echo
else
  (cd "$folder" && "$program" </dev/null) || status=$?
  echo
fi
[ "$status" -eq 0 ] || fail "quilmar ended with exit status $status"

# QUILMAR.FIL holds one "source,target" pair per CR LF line.
mismatches=0
pairs=$(tr -d '\r' <"$folder/QUILMAR.FIL")
for pair in $pairs; do
  source=${pair%%,*}
  target=${pair#*,}
  echo "==== $target (Big5, from $source), shown as UTF-8 ===="
  if [ ! -f "$folder/$target" ]; then
    echo "(missing)"
    mismatches=$((mismatches + 1))
    continue
  fi
  iconv -f BIG5 -t UTF-8 "$folder/$target" | tr -d '\r'
  if iconv -f GB2312 -t BIG5 "$folder/$source" | cmp -s - "$folder/$target"; then
    echo "---- identical to: iconv -f GB2312 -t BIG5 $source"
  else
    echo "---- DIFFERS from: iconv -f GB2312 -t BIG5 $source"
    mismatches=$((mismatches + 1))
  fi
  echo
done

[ "$mismatches" -eq 0 ] || fail "$mismatches target(s) missing or different from iconv's conversion"
echo "All targets are in $folder"
