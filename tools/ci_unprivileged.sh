#!/bin/sh
# Builds the program and its tests in a copy of the source tree and runs the
# unit and end-to-end tests there as a user who is not root, so that every
# test keeps passing, or skipping with its reason, for such a user. Run as
# root (CI).
#
#   tools/ci_unprivileged.sh [UID]
#
# UID defaults to the first of 4242 and up that no account has. A user
# without an account rather than nobody: a test that gives its folder to
# nobody would find nothing to refuse when nobody runs it. The copy and
# the tests' temporary folder are removed at the end, pass or fail; the
# reasons of the skipped tests are printed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "ci_unprivileged.sh: run it as root" >&2; exit 1; }
uid=${1:-}
if [ -z "$uid" ]; then
  uid=4242
  while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do
    uid=$((uid + 1))
  done
fi
[ "$uid" -ne 0 ] || { echo "ci_unprivileged.sh: the user may not be root" >&2; exit 1; }
jobs=${QUILMAR_JOBS:-$(nproc)}

copy=$(mktemp -d /tmp/quilmar-unprivileged.XXXXXX)
build=$copy/build
# The tests keep their temporary files in /tmp/qm and the first 6 hex
# digits of the SHA-1 of the build folder's path (tests/CMakeLists.txt).
tests_tmp=/tmp/qm$(printf '%s' "$build" | sha1sum | cut -c1-6)
trap 'rm -rf "$copy" "$tests_tmp"' EXIT
tar -C "$root" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$copy" -xf -
chown -R "$uid:$uid" "$copy"

as_user() {
  setpriv --reuid="$uid" --regid="$uid" --clear-groups \
    env HOME="$copy" USER= LOGNAME= "$@"
}

echo "building in $copy and testing as uid $uid"
as_user cmake -S "$copy" -B "$build" >"$copy/configure.log" 2>&1 || {
  cat "$copy/configure.log" >&2
  exit 1
}
as_user cmake --build "$build" -j "$jobs" >"$copy/build.log" 2>&1 || {
  tail -n 40 "$copy/build.log" >&2
  exit 1
}
status=0
as_user ctest --test-dir "$build" -L 'unit|e2e' -j "$jobs" --output-on-failure || status=$?
# gtest writes the reason of a skip on the line after "...: Skipped".
awk '/^\[ RUN      \]/ { name = $4 }
     /: Skipped$/ { getline reason; print "skipped " name ": " reason }' \
  "$build/Testing/Temporary/LastTest.log"
exit "$status"
