#!/usr/bin/env bash
# Runs one build of the program over a fixed set of texts and keeps every
# file that a run leaves, so that two builds (another architecture, another
# compiler) can be compared byte for byte with diff -r:
#   CASE/          the run's folder afterwards: sources, targets, table, job list
#   CASE.listing   every file of that folder with its mode and length
#   CASE.transcript, CASE.errors, CASE.status
#                  standard output, standard error, exit status
#   table/         what the table tool writes, when the tool is given
#
#   tools/ci/byte_check.sh OUT PROGRAM [TABLE_TOOL [EMULATOR WORDS...]]
#
# PROGRAM and TABLE_TOOL are run through the emulator words when given
# (qemu-ARCH -L ROOT). The texts are made here, the same on every machine:
# the bundled example, prose, every shape of line end, NUL bytes, Ctrl-Z, a
# pair cut by its line end, the longest line and one past it, and a text of
# 6 MiB that the pool converts on a machine of 2 CPUs or more.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: tools/ci/byte_check.sh OUT PROGRAM [TABLE_TOOL [EMULATOR...]]" >&2; exit 2; }
out=$1
program=$2
tool=${3:-}
shift $(($# >= 3 ? 3 : 2))
emulator=("$@")
root=$(cd "$(dirname "$0")/../.." && pwd)
examples=$root/examples

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# GB2312 of a UTF-8 text, with CR LF line ends.
gb() { iconv -f UTF-8 -t GB2312 | sed 's/$/\r/'; }

prose() {
  gb <<'TEXT'
清晨的雨停了，街上的石板还是湿的。
老人推开木门，把一筐青菜放在台阶上，慢慢地数着今天要卖的东西。
对面的书店还没有开门，橱窗里摆着几本旧书和一张发黄的地图。
孩子们背着书包跑过，笑声一直传到桥的那一头。
到了中午，太阳出来，河面上闪着细细的光。
TEXT
}

# A fresh folder for CASE with the table; its sources come after.
new_case() {
  mkdir "$out/$1"
  cp "$examples/GB-BIG5.TAB" "$out/$1/"
}

# Runs the program in the folder of CASE, standard input from INPUT.
run_case() {
  local name=$1 input=${2:-/dev/null} status=0
  (cd "$out/$name" && exec "${emulator[@]}" "$program" <"$input" >"$out/$name.transcript" \
    2>"$out/$name.errors") || status=$?
  echo "$status" >"$out/$name.status"
  (cd "$out/$name" && find . -type f -printf '%p %M %s\n' | LC_ALL=C sort) >"$out/$name.listing"
}

# The bundled example, as shipped.
new_case example
cp "$examples/QUILMAR.FIL" "$examples"/*.TXT "$out/example/"
run_case example

# Prose through the dialog, a missing source among the answers.
new_case dialog
prose >"$out/dialog/PROSE.TXT"
printf 'PROSE.TXT\r\nPROSE.BG5\r\nABSENT.TXT\r\nABSENT.BG5\r\n0\r\n' >"$out/dialog.answers"
run_case dialog "$out/dialog.answers"

# Every shape of line end, a text without a last one, empty lines.
new_case line-ends
{
  prose | head -n 1
  printf 'crlf\r\ncr alone\rlf alone\nlf cr\n\rcr cr lf\r\r\n\r\n\r\n'
  printf '\xb0\xa1\r\xb0\xa2\n\xb0\xa3\r\n'
  printf 'no line end \xd6\xd0'
} >"$out/line-ends/ENDS.TXT"
printf 'ENDS.TXT,ENDS.BG5\r\n' >"$out/line-ends/QUILMAR.FIL"
run_case line-ends

# NUL bytes: at a line's start, between the bytes of a pair, a line of them.
new_case nuls
printf '\0\0start\r\n\xb0\0\xa1 split pair\r\n\0\0\0\0\r\nend\0\r\n' >"$out/nuls/NULS.TXT"
printf 'NULS.TXT,NULS.BG5\r\n' >"$out/nuls/QUILMAR.FIL"
run_case nuls

# Ctrl-Z ends the text within a line; what follows it is never read.
new_case ctrl-z
{
  prose | head -n 2
  printf 'before \xb0\xa1\x1a after\r\nnever\r\n'
} >"$out/ctrl-z/CTRLZ.TXT"
printf 'CTRLZ.TXT,CTRLZ.BG5\r\n' >"$out/ctrl-z/QUILMAR.FIL"
run_case ctrl-z

# A pair cut by its line end stops the run with an error.
new_case cut-pair
{
  prose | head -n 2
  printf 'cut \xb0\r\nnever\r\n'
} >"$out/cut-pair/CUT.TXT"
printf 'CUT.TXT,CUT.BG5\r\n' >"$out/cut-pair/QUILMAR.FIL"
run_case cut-pair

# The longest line converts; a line one byte longer stops the run.
new_case longest-line
pairs() { head -c $(($1 * 2)) < <(yes $'\xb0\xa1\xd6\xd0' | tr -d '\n'); }
{ pairs 16383; printf '\r\n'; } >"$out/longest-line/LONGEST.TXT"
{ pairs 16383; printf 'x\r\nnever\r\n'; } >"$out/longest-line/LONGER.TXT"
printf 'LONGEST.TXT,LONGEST.BG5\r\nLONGER.TXT,LONGER.BG5\r\n' >"$out/longest-line/QUILMAR.FIL"
run_case longest-line

# 6 MiB of numbered prose lines of every length up to 2 KiB, with the rare
# shapes (a lone LF, a NUL, a lone CR) now and then: the pool converts it on 2
# CPUs or more, and a machine of one converts it alone, to the same bytes.
new_case pool
prose >"$out/pool.prose"
LC_ALL=C awk -v ORS= 'BEGIN { RS = "\r\n" }
  { line[n++] = $0 }
  END {
    total = 0; i = 0
    while (total < 6 * 1048576) {
      s = sprintf("%07d ", i)
      want = (i * 37) % 2048
      while (length(s) < want) s = s line[(i + length(s)) % n]
      if (i % 997 == 0) s = s "\n"
      if (i % 1499 == 0) s = s "\001"
      if (i % 2003 == 0) s = s "\r"
      s = s "\r\n"
      print s
      total += length(s)
      i++
    }
  }' "$out/pool.prose" | tr '\001' '\000' >"$out/pool/LARGE.TXT"
rm "$out/pool.prose"
printf 'LARGE.TXT,LARGE.BG5\r\n' >"$out/pool/QUILMAR.FIL"
run_case pool

# The table tool's table, which must be the bundled one.
if [ -n "$tool" ]; then
  mkdir "$out/table"
  status=0
  "${emulator[@]}" "$tool" "$out/table/GB-BIG5.TAB" >"$out/table.transcript" 2>"$out/table.errors" ||
    status=$?
  echo "$status" >"$out/table.status"
  cmp "$out/table/GB-BIG5.TAB" "$examples/GB-BIG5.TAB" ||
    { echo "byte_check.sh: the table tool's table is not examples/GB-BIG5.TAB" >&2; exit 1; }
fi
echo "byte_check.sh: $(find "$out" -type f | wc -l) files in $out"
