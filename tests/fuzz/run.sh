#!/bin/sh
# Builds every libFuzzer harness (tests/fuzz/build.sh) and runs each for
# SECONDS (default 60), starting from its seed corpus tests/fuzz/corpus/NAME/.
# New inputs go to build-fuzz/corpus/NAME/ (the seeds stay as they are), and
# a crashing, hanging or leaking input to build-fuzz/findings/NAME/.
# Exits non-zero when any harness has a finding.
#
#   tests/fuzz/run.sh [SECONDS]
set -eu

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${FUZZ_BUILD:-$root/build-fuzz}

"$here/build.sh" "$out"

# The longest input each harness takes, in bytes.
max_len_of() {
  case $1 in
    table_load | line_convert) echo 40000 ;;
    job_list) echo 8192 ;;
    line_editor) echo 2048 ;;
    *) echo 512 ;;
  esac
}

failed=""
for harness in "$out"/*_fuzzer; do
  [ -x "$harness" ] || continue
  name=$(basename "$harness" _fuzzer)
  corpus=$out/corpus/$name
  findings=$out/findings/$name
  mkdir -p "$corpus" "$findings"
  echo "==== $name: ${seconds}s"
  status=0
  "$harness" "$corpus" "$here/corpus/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len_of "$name")" -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$out/$name.log" 2>&1 || status=$?
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)|FINDING|ERROR: |SUMMARY" \
    "$out/$name.log" || true
  if [ "$status" -ne 0 ]; then
    echo "---- $name: FINDING (status $status), see $out/$name.log and $findings/"
    failed="$failed $name"
  fi
done

if [ -n "$failed" ]; then
  echo "fuzz findings in:$failed"
  exit 1
fi
echo "no findings"
