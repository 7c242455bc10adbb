#!/usr/bin/env bash
# Times the program's conversion against iconv, a plain copy and the floor of
# a read/write loop, and prints median wall times, ratios and peak memory.
#
#   bench/convert_bench.sh [BUILD_DIR]
#
# BUILD_DIR (default: build) must be configured with -DQUILMAR_BENCH=ON and
# built, best as a Release build. Settings from the environment: QUICK=1 for
# a run of a few minutes (SIZES=100, RUNS=3, no made-up texts); RUNS (rounds
# per figure, default 5), SIZES of the real text in MB (default "100 1000"),
# OTHER_MB (size of the made-up texts, default 100), OTHER_TEXTS (which of
# them, default "mixed dense ascii long cr"; "" for none), CPUS (the CPU counts
# the real texts run on, "all" and numbers, default "all 2 1": every
# contender runs under taskset -c on the last N CPUs this shell may use, as
# the first ones, CPU 0 above all, take more of the machine's interrupts),
# WORK (a folder for the texts, default a fresh one in /tmp, removed
# afterwards).
#
# Texts:
#   real    the Chinese fortunes of the fortunes-zh package, colour escapes
#           stripped, kept to the characters that both GB2312 and BIG5 have,
#           CR LF line ends, whole copies repeated up to the size (realcr: the
#           same at the smallest size with each line ended by a CR alone, on
#           the same CPUs, with its ratio to the CR LF figure). Skipped,
#           with a message, when the package is not installed
#           (apt-get install fortunes-zh); this script installs nothing.
#   mixed   lines of 0 to 120 characters, half ASCII, half GB2312
#   dense   the same lines, GB2312 characters only
#   ascii   the same lines, ASCII only
#   long    lines of 10,000 bytes, half GB2312
#   cr      the lines of mixed, each ended by a CR alone (written with CR LF)
# For each text the contenders run in turn, RUNS interleaved rounds, each with
# its target removed and the disks synced first:
#   quilmar  the program with one job in QUILMAR.FIL, stdin /dev/null
#   iconv    iconv -f GB2312 -t BIG5
#   copy     cp
#   floor    bench/copy_floor: the same bytes through 1 MiB reads and writes
# quilmar's target must equal iconv's output. Then the short runs:
#   tiny     one job of a 1 KB source with the full table, against one iconv
#            (and 50 of them back to back, for the start-up alone)
#   3 jobs   3 jobs of 20 KB in a folder of a few files, against 3 iconvs
#   jobs     200 jobs of 20 KB each in one run, against a shell loop of iconv
#            and against one iconv of their concatenation
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
if [ "${QUICK:-0}" = 1 ]; then
  : "${RUNS:=3}" "${SIZES:=100}" "${OTHER_TEXTS=}"
fi
runs=${RUNS:-5}
sizes=${SIZES:-"100 1000"}
other=${OTHER_MB:-100}
other_texts=${OTHER_TEXTS-"mixed dense ascii long cr"}
quilmar=$build/quilmar
random_text=$build/bench/make_random_gb_text
floor=$build/bench/copy_floor
table=$src/examples/GB-BIG5.TAB
fortunes=/usr/share/games/fortunes

for program in "$quilmar" "$random_text" "$floor"; do
  if [ ! -x "$program" ]; then
    echo "missing $program: configure $build with -DQUILMAR_BENCH=ON and build it" >&2
    exit 1
  fi
done
cpus=${CPUS:-"all 2 1"}
for tool in iconv cp taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
have_real=yes
if [ ! -f "$fortunes/chinese" ]; then
  have_real=no
  echo "no real text: $fortunes/chinese is missing; 'apt-get install fortunes-zh' provides it" >&2
fi

if [ -n "${WORK:-}" ]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/quilmar-bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

# One copy of the real text: UTF-8 fortunes -> without colour escapes ->
# GB2312 (characters outside it dropped) -> only what BIG5 has as well -> CR LF.
make_real_unit() {
  cat "$fortunes/chinese" "$fortunes/song100" "$fortunes/tang300" |
    sed 's/\x1b\[[0-9;]*m//g' |
    { iconv -c -f UTF-8 -t GB2312 || true; } |
    { iconv -c -f GB2312 -t UTF-8 || true; } |
    { iconv -c -f UTF-8 -t BIG5 || true; } |
    iconv -f BIG5 -t GB2312 |
    sed 's/$/\r/' >"$1"
}

# Whole copies of $1 into $2 until it holds at least $3 MB, or as many as
# of $4 (another unit) would make.
repeat_to() {
  local unit=$1 out=$2 bytes=$(($3 * 1000 * 1000))
  local unitBytes copies
  unitBytes=$(stat -c %s "${4:-$unit}")
  copies=$(((bytes + unitBytes - 1) / unitBytes))
  : >"$out"
  for ((i = 0; i < copies; i++)); do cat "$unit"; done >>"$out"
}

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds

# Runs "$@" in the current folder after removing the file $2 and a sync;
# appends the wall time in microseconds to times.$1 and the peak resident set
# in KiB to rss.$1.
timed() {
  local name=$1 target=$2
  shift 2
  rm -f "$target"
  sync
  local start end
  start=$(now)
  /usr/bin/time -f %M -o rss.last "$@"
  end=$(now)
  echo $((end - start)) >>"times.$name"
  cat rss.last >>"rss.$name"
}

# The last $1 CPUs this shell may use, as a taskset list ("all": every one).
cpu_list() {
  local allowed
  allowed=$(taskset -pc $$ | sed 's/.*: //')
  if [ "$1" = all ]; then echo "$allowed"; return; fi
  echo "$allowed" | tr ',' '\n' | while IFS=- read -r from to; do
    seq "$from" "${to:-$from}"
  done | tail -n "$1" | paste -sd, -
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
largest() { sort -n "$1" | tail -1; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

[ "$have_real" = yes ] && make_real_unit "$work/real.unit"
echo "CPUs: $(nproc) usable ($(taskset -pc $$ | sed 's/.*: //')); load: $(cut -d' ' -f1-3 /proc/loadavg)"
for count in $cpus; do
  [ "$count" = all ] || echo "  $count CPU(s): taskset -c $(cpu_list "$count")"
done
echo "runs per figure: $runs (median wall time; peak RSS is the largest seen)"
echo
printf '%-6s %5s %4s %9s %9s %9s %9s %7s %7s %7s %9s %5s\n' \
  text MB cpus quilmar_ms iconv_ms copy_ms floor_ms q/iconv q/copy q/floor q_rss_KiB same
status=0
cases=()
smallest=
if [ "$have_real" = yes ]; then
  for size in $sizes; do cases+=("real:$size"); done
  smallest=$(printf '%s\n' $sizes | sort -n | head -1)
  cases+=("realcr:$smallest")
fi
for kind in $other_texts; do cases+=("$kind:$other"); done
crlines=()
for item in "${cases[@]}"; do
  text=${item%%:*}
  size=${item##*:}
  dir=$work/$text-$size
  rm -rf "$dir"
  mkdir -p "$dir"
  cd "$dir"
  if [ "$text" = real ]; then
    repeat_to "$work/real.unit" SOURCE.TXT "$size"
  elif [ "$text" = realcr ]; then
    # The same copies as the CR LF text, written the same way: how a file was
    # written shapes its page cache, and a text written by tr in small pieces
    # takes a sixth longer to read, for every contender.
    LC_ALL=C tr -d '\n' <"$work/real.unit" >"$work/realcr.unit"
    repeat_to "$work/realcr.unit" SOURCE.TXT "$size" "$work/real.unit"
  else
    "$random_text" SOURCE.TXT $((size * 1000 * 1000)) 2026 "$text"
  fi
  cp "$table" GB-BIG5.TAB
  printf 'SOURCE.TXT,TARGET.TXT\r\n' >QUILMAR.FIL
  cat SOURCE.TXT >/dev/null  # into the page cache before the first round

  counts=all
  case $text in real | realcr) counts=$cpus ;; esac
  for ((round = 1; round <= runs; round++)); do
    for count in $counts; do
      on=(taskset -c "$(cpu_list "$count")")
      # Each output goes once timed, and the quilmar target of the last
      # round is kept as its checksum alone: outputs left lying about grow
      # the page cache by a gigabyte a run at the large sizes, and a virtual
      # machine may take its time to give memory never used before, which
      # then lands on whichever contender runs.
      timed "quilmar$count" TARGET.TXT "${on[@]}" "$quilmar" </dev/null >quilmar.out
      if [ "$round" = "$runs" ]; then cksum <TARGET.TXT >"sum.quilmar$count"; fi
      rm -f TARGET.TXT
      timed "iconv$count" ICONV.TXT "${on[@]}" iconv -f GB2312 -t BIG5 -o ICONV.TXT SOURCE.TXT
      rm -f ICONV.TXT
      timed "copy$count" COPY.TXT "${on[@]}" cp SOURCE.TXT COPY.TXT
      rm -f COPY.TXT
      timed "floor$count" FLOOR.TXT "${on[@]}" "$floor" SOURCE.TXT FLOOR.TXT
      rm -f FLOOR.TXT
    done
  done

  iconv -f GB2312 -t BIG5 -o ICONV.TXT SOURCE.TXT
  # A line ended by a CR alone is written with CR LF.
  case $text in cr | realcr) LC_ALL=C sed -i 's/\r/\r\n/g' ICONV.TXT ;; esac
  cksum <ICONV.TXT >sum.iconv
  rm -f ICONV.TXT
  for count in $counts; do
    same=yes
    cmp -s "sum.quilmar$count" sum.iconv || same=NO
    [ "$same" = yes ] || status=1
    q=$(median "times.quilmar$count")
    i=$(median "times.iconv$count")
    c=$(median "times.copy$count")
    f=$(median "times.floor$count")
    printf '%-6s %5s %4s %9s %9s %9s %9s %7s %7s %7s %9s %5s\n' \
      "$text" "$size" "$count" "$(ms "$q")" "$(ms "$i")" "$(ms "$c")" "$(ms "$f")" \
      "$(ratio "$q" "$i")" "$(ratio "$q" "$c")" "$(ratio "$q" "$f")" \
      "$(largest "rss.quilmar$count")" "$same"
    if [ "$text" = real ] && [ "$size" = "$smallest" ]; then echo "$q" >"$work/crlf.$count"; fi
    if [ "$text" = realcr ]; then
      crlines+=("$(printf '%-27s %4s %9s %9s %7s' "lone CR against CR LF" "$count" "$(ms "$q")" \
        "$(ms "$(cat "$work/crlf.$count")")" "$(ratio "$q" "$(cat "$work/crlf.$count")")")")
    fi
  done
  cd "$work"
  rm -rf "$dir"
done
if [ ${#crlines[@]} -gt 0 ]; then
  echo
  printf '%-27s %4s %9s %9s %7s\n' "real prose, $smallest MB" cpus lone_cr crlf cr/crlf
  printf '%s\n' "${crlines[@]}"
fi

# Short runs: start-up, and many small jobs.
dir=$work/short
mkdir -p "$dir"
cd "$dir"
cp "$table" GB-BIG5.TAB
"$random_text" TINY.TXT 1000 7 mixed
printf 'TINY.TXT,TINYOUT.TXT\r\n' >TINY.FIL
: >JOBS.FIL
for ((job = 1; job <= 200; job++)); do
  "$random_text" "S$job.TXT" 20000 "$job" mixed
  printf "S%d.TXT,OUT%d.TXT\r\n" "$job" "$job" >>JOBS.FIL
done
iconv_loop() {
  for ((job = 1; job <= 200; job++)); do iconv -f GB2312 -t BIG5 -o "ICV$job.TXT" "S$job.TXT"; done
}
for ((round = 1; round <= runs * 4; round++)); do
  cp TINY.FIL QUILMAR.FIL
  timed tinyq TINYOUT.TXT "$quilmar" </dev/null >quilmar.out
  timed tinyi TINYICONV.TXT iconv -f GB2312 -t BIG5 -o TINYICONV.TXT TINY.TXT
done
# Start-up alone: 50 tiny jobs back to back, without the wrapper that
# measures memory, whose own start would hide the difference; the time of one.
back_to_back() {
  local name=$1 target=$2
  shift 2
  local start end n
  start=$(now)
  for ((n = 0; n < 50; n++)); do
    rm -f "$target"
    "$@" </dev/null >/dev/null
  done
  end=$(now)
  echo $(((end - start) / 50)) >>"times.$name"
}
cp TINY.FIL QUILMAR.FIL
for ((round = 1; round <= runs * 2; round++)); do
  back_to_back tiny50q TINYOUT.TXT "$quilmar"
  back_to_back tiny50i TINYICONV.TXT iconv -f GB2312 -t BIG5 -o TINYICONV.TXT TINY.TXT
done
# Three jobs in a folder of a few files.
small=$dir/small
mkdir -p "$small"
cp GB-BIG5.TAB S1.TXT S2.TXT S3.TXT "$small"
printf 'S1.TXT,OUT1.TXT\r\nS2.TXT,OUT2.TXT\r\nS3.TXT,OUT3.TXT\r\n' >"$small/QUILMAR.FIL"
iconv_three() {
  for ((job = 1; job <= 3; job++)); do iconv -f GB2312 -t BIG5 -o "ICV$job.TXT" "S$job.TXT"; done
}
(
  cd "$small"
  for ((round = 1; round <= runs * 2; round++)); do
    rm -f OUT2.TXT OUT3.TXT ICV2.TXT ICV3.TXT
    timed threeq OUT1.TXT "$quilmar" </dev/null >quilmar.out
    timed threei ICV1.TXT bash -c "$(declare -f iconv_three); iconv_three"
  done
  for ((job = 1; job <= 3; job++)); do cmp -s "OUT$job.TXT" "ICV$job.TXT" || echo NO >>differ; done
)
mv "$small"/times.three* "$small"/rss.three* .
[ -f "$small/differ" ] && status=1
for ((job = 1; job <= 200; job++)); do cat "S$job.TXT"; done >ALLJOBS.TXT
for ((round = 1; round <= runs; round++)); do
  cp JOBS.FIL QUILMAR.FIL
  rm -f OUT*.TXT ICV*.TXT
  timed jobsq OUT1.TXT "$quilmar" </dev/null >quilmar.out
  timed jobsi ICV1.TXT bash -c "$(declare -f iconv_loop); iconv_loop"
  timed jobs1 ICVALL.TXT iconv -f GB2312 -t BIG5 -o ICVALL.TXT ALLJOBS.TXT
done
same=yes
cmp -s TINYOUT.TXT TINYICONV.TXT || same=NO
for ((job = 1; job <= 200; job++)); do cmp -s "OUT$job.TXT" "ICV$job.TXT" || same=NO; done
[ "$same" = yes ] || status=1
echo
printf '%-22s %10s %10s %8s %9s %6s\n' short quilmar_ms iconv_ms q/iconv q_rss_KiB same
printf '%-22s %10s %10s %8s %9s %6s\n' "tiny job (1 KB)" "$(ms "$(median times.tinyq)")" \
  "$(ms "$(median times.tinyi)")" "$(ratio "$(median times.tinyq)" "$(median times.tinyi)")" \
  "$(largest rss.tinyq)" "$same"
printf '%-22s %10s %10s %8s %9s %6s\n' "tiny job, 50 in a row" "$(ms "$(median times.tiny50q)")" \
  "$(ms "$(median times.tiny50i)")" "$(ratio "$(median times.tiny50q)" "$(median times.tiny50i)")" \
  "-" "$same"
printf '%-22s %10s %10s %8s %9s %6s\n' "3 jobs of 20 KB" "$(ms "$(median times.threeq)")" \
  "$(ms "$(median times.threei)")" "$(ratio "$(median times.threeq)" "$(median times.threei)")" \
  "$(largest rss.threeq)" "$([ -f "$small/differ" ] && echo NO || echo yes)"
printf '%-22s %10s %10s %8s %9s %6s\n' "200 jobs of 20 KB" "$(ms "$(median times.jobsq)")" \
  "$(ms "$(median times.jobsi)")" "$(ratio "$(median times.jobsq)" "$(median times.jobsi)")" \
  "$(largest rss.jobsq)" "$same"
printf '%-22s %10s %10s %8s %9s %6s\n' "  one iconv of all 200" "$(ms "$(median times.jobsq)")" \
  "$(ms "$(median times.jobs1)")" "$(ratio "$(median times.jobsq)" "$(median times.jobs1)")" \
  "-" "$same"
echo
echo "q/iconv, q/copy, q/floor: quilmar against iconv, the copy and the read/write loop;"
echo "same: quilmar's targets equal iconv's output."
exit $status
