#!/usr/bin/env bash
# Times the conversion of large GB2312 texts by the program against iconv and
# a plain copy, and prints median wall times, ratios and peak memory.
#
#   bench/convert_bench.sh [BUILD_DIR]
#
# BUILD_DIR (default: build) must be configured with -DQUILMAR_BENCH=ON and
# built. Settings from the environment: RUNS (default 5), SIZES in MB
# (default "10 100"), WORK (a folder for the texts, default a fresh one in
# /tmp, removed afterwards).
#
# Texts: "real" is the Chinese fortunes of Debian's fortunes-zh (installed
# when missing), colour escapes stripped, kept to the characters that both
# GB2312 and BIG5 have, CR LF line ends, whole copies repeated up to the size;
# "random" is lines of random printable ASCII and GB2312 characters. For each
# text and size the contenders run one after another, RUNS rounds:
#   quilmar       the program with one job in QUILMAR.FIL, stdin /dev/null
#   convert_loop  the job loop alone (channels, ReadLine, Convert, PutLine)
#   iconv         iconv -f GB2312 -t BIG5
#   copy          dd bs=128K
# and the outputs of quilmar and convert_loop must equal iconv's.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${RUNS:-5}
sizes=${SIZES:-"10 100"}
quilmar=$build/quilmar
loop=$build/bench/convert_loop
random_text=$build/bench/make_random_gb_text
table=$src/examples/GB-BIG5.TAB
fortunes=/usr/share/games/fortunes

for program in "$quilmar" "$loop" "$random_text"; do
  if [ ! -x "$program" ]; then
    echo "missing $program: configure $build with -DQUILMAR_BENCH=ON and build it" >&2
    exit 1
  fi
done
for tool in iconv dd /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
if [ ! -f "$fortunes/chinese" ]; then
  echo "installing fortunes-zh" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q fortunes-zh >&2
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

# Whole copies of $1 into $2 until it holds at least $3 MB.
repeat_to() {
  local unit=$1 out=$2 bytes=$(($3 * 1000 * 1000))
  local unitBytes copies
  unitBytes=$(stat -c %s "$unit")
  copies=$(((bytes + unitBytes - 1) / unitBytes))
  : >"$out"
  for ((i = 0; i < copies; i++)); do cat "$unit"; done >>"$out"
}

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds

# Runs "$@" in the current folder, appends the wall time in microseconds to
# times.$name and the peak resident set in KiB to rss.$name.
timed() {
  local name=$1
  shift
  local start end
  start=$(now)
  /usr/bin/time -f %M -o rss.last "$@"
  end=$(now)
  echo $((end - start)) >>"times.$name"
  cat rss.last >>"rss.$name"
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
largest() { sort -n "$1" | tail -1; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

make_real_unit "$work/real.unit"
echo "real text: $(stat -c %s "$work/real.unit") bytes per copy of the fortunes"
echo "runs per figure: $runs (median wall time; peak RSS is the largest seen)"
echo
printf '%-7s %5s %10s %10s %10s %10s %8s %8s %8s %9s %6s\n' \
  text MB quilmar_ms loop_ms iconv_ms copy_ms q/iconv q/copy l/iconv q_rss_KiB same
status=0
for size in $sizes; do
  for text in real random; do
    dir=$work/$text-$size
    rm -rf "$dir"
    mkdir -p "$dir"
    cd "$dir"
    if [ "$text" = real ]; then
      repeat_to "$work/real.unit" SOURCE.TXT "$size"
    else
      "$random_text" SOURCE.TXT $((size * 1000 * 1000)) 2026
    fi
    cp "$table" GB-BIG5.TAB
    printf 'SOURCE.TXT,TARGET.TXT\r\n' >QUILMAR.FIL
    cat SOURCE.TXT >/dev/null  # into the page cache before the first round

    for ((round = 1; round <= runs; round++)); do
      timed quilmar "$quilmar" </dev/null >quilmar.out
      timed loop "$loop" SOURCE.TXT LOOP.TXT
      timed iconv iconv -f GB2312 -t BIG5 -o ICONV.TXT SOURCE.TXT
      timed copy dd if=SOURCE.TXT of=COPY.TXT bs=128K status=none
    done

    same=yes
    cmp -s TARGET.TXT ICONV.TXT || same=NO
    cmp -s LOOP.TXT ICONV.TXT || same=NO
    [ "$same" = yes ] || status=1
    q=$(median times.quilmar)
    l=$(median times.loop)
    i=$(median times.iconv)
    c=$(median times.copy)
    printf '%-7s %5s %10s %10s %10s %10s %8s %8s %8s %9s %6s\n' \
      "$text" "$size" "$(ms "$q")" "$(ms "$l")" "$(ms "$i")" "$(ms "$c")" \
      "$(ratio "$q" "$i")" "$(ratio "$q" "$c")" "$(ratio "$l" "$i")" \
      "$(largest rss.quilmar)" "$same"
    cd "$work"
    rm -rf "$dir"
  done
done
echo
echo "q/iconv, q/copy: quilmar against iconv and the copy; l/iconv: the job loop alone."
echo "same: quilmar's and the loop's targets equal iconv's output byte for byte."
exit $status
