#!/usr/bin/env bash
# Times 200 jobs in a folder of many files, where the names of the job list
# are not spelled as the files on disk are, and prints the median wall time
# of each program given.
#
#   bench/folder_names_bench.sh [PROGRAM...]
#
# PROGRAM defaults to build/quilmar; give two (an older build first) to see
# them side by side. Settings from the environment: FILES (default 200000),
# RUNS (default 3), WORK (a folder for the files, default a fresh one in
# /tmp, removed afterwards).
#
# The folder holds FILES empty files "x0000001.dat" and on, and 200 sources
# of one line: 100 stored in small letters ("lower001.txt") and 100 in mixed
# case ("Mixed001.Txt"). The job list names every source in capitals and a
# new target "OUT001.TXT" for each; the targets are removed before each run.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
files=${FILES:-200000}
runs=${RUNS:-3}
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("$src/build/quilmar")
for i in "${!programs[@]}"; do
  [ -x "${programs[$i]}" ] || { echo "missing ${programs[$i]}" >&2; exit 1; }
  programs[$i]=$(realpath "${programs[$i]}")  # the runs start in the folder
done

work=${WORK:-}
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/qmnamesXXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
folder=$work/folder
mkdir -p "$folder"
cp "$src/examples/GB-BIG5.TAB" "$folder/"

echo "making $files files in $folder"
(cd "$folder" && seq -f 'x%07g.dat' 1 "$files" | xargs touch)
list=
for i in $(seq -w 1 100); do
  printf 'line %s\r\n' "$i" >"$folder/lower$i.txt"
  printf 'line %s\r\n' "$i" >"$folder/Mixed$i.Txt"
  list+="LOWER$i.TXT,OUT1$i.TXT"$'\r\n'"MIXED$i.TXT,OUT2$i.TXT"$'\r\n'
done
printf '%s' "$list" >"$folder/QUILMAR.FIL"

run_once() {
  rm -f "$folder"/OUT*.TXT
  local start end
  start=$(date +%s.%N)
  (cd "$folder" && "$1" </dev/null >/dev/null)
  end=$(date +%s.%N)
  local made
  made=$(find "$folder" -maxdepth 1 -name 'OUT*.TXT' | wc -l)
  [ "$made" -eq 200 ] || { echo "$1 made $made targets, not 200" >&2; exit 1; }
  echo "$end - $start" | bc
}

printf '%-60s %10s %s\n' "program" "median s" "(runs)"
for program in "${programs[@]}"; do
  times=()
  for _ in $(seq "$runs"); do times+=("$(run_once "$program")"); done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  printf '%-60s %10.3f (%s)\n' "$program" "$median" "${times[*]}"
done
