#!/bin/sh
# CI's Debian package stage: installs what the source package needs to build
# and to be checked, builds it (tools/build_deb.sh: dpkg-buildpackage -us -uc
# -b), checks the source and binary packages with lintian at its most
# particular (any tag it prints fails the stage: a tag that is meant stands
# in debian/*lintian-overrides with its reason), and runs the autopkgtest
# (debian/tests) against the built package.
#
#   tools/ci_package.sh [OUT]    (OUT defaults to build-deb in the source tree)
#
# The machine is left as it was found: where no quilmar package is installed,
# the built one is installed for the test (by autopkgtest's null runner, or by
# apt where autopkgtest cannot be installed) and purged again, also when the
# test fails; where one is installed, it stays as it is, and the test runs the
# built package unpacked in OUT/root.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-deb}

apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"
}

updated=false
update_once() {
  if ! $updated; then
    apt_get update >/dev/null
    updated=true
  fi
}

if ! (cd "$root" && dpkg-checkbuilddeps) >/dev/null 2>&1; then
  echo "installing the build dependencies of debian/control"
  update_once
  apt_get build-dep --no-install-recommends "$root" >/dev/null
fi
if ! command -v lintian >/dev/null; then
  update_once
  apt_get install --no-install-recommends lintian >/dev/null
fi
if ! command -v autopkgtest >/dev/null; then
  update_once
  apt_get install --no-install-recommends autopkgtest >/dev/null ||
    echo "autopkgtest cannot be installed here: the tests of debian/tests run directly"
fi

deb=$("$root/tools/build_deb.sh" "$out")
version=$(dpkg-deb -f "$deb" Version)
changes=${deb%.deb}.changes
dsc=$out/quilmar_$version.dsc
echo "built $deb"

# lintian keeps its scratch files in TMPDIR and leaves some there; it warns
# on standard error when it runs as root.
mkdir -p "$out/lintian-tmp"
if ! TMPDIR=$out/lintian-tmp lintian -I --pedantic "$changes" "$dsc" \
  >"$out/lintian.txt" 2>"$out/lintian.err"; then
  cat "$out/lintian.txt" "$out/lintian.err" >&2
  echo "lintian failed" >&2
  exit 1
fi
if [ -s "$out/lintian.txt" ]; then
  cat "$out/lintian.txt" >&2
  echo "lintian tags without a stated reason (fix them or override them in debian/)" >&2
  exit 1
fi
echo "lintian -I --pedantic: no tag"

# run_tests_directly: every test of debian/tests, as autopkgtest would start
# it, against what QUILMAR_ROOT (empty: the system) holds.
run_tests_directly() {
  tests=$(sed -n 's/^Tests: *//p' "$root/debian/tests/control")
  for name in $tests; do
    scratch=$(mktemp -d)
    echo "debian/tests/$name"
    status=0
    AUTOPKGTEST_TMP=$scratch "$root/debian/tests/$name" || status=$?
    rm -rf "$scratch"
    [ "$status" -eq 0 ] || { echo "debian/tests/$name failed" >&2; return 1; }
  done
}

state=$(dpkg-query -W -f '${db:Status-Status}' quilmar 2>/dev/null || true)
if [ -n "$state" ] && [ "$state" != not-installed ]; then
  echo "quilmar $(dpkg-query -W -f '${Version}' quilmar) is $state on this machine and stays so:"
  echo "the tests run against the built package unpacked in $out/root"
  rm -rf "$out/root"
  dpkg-deb -x "$deb" "$out/root"
  QUILMAR_ROOT=$out/root QUILMAR_VERSION=$version run_tests_directly
  exit 0
fi

trap 'apt_get purge quilmar >/dev/null 2>&1 || echo "could not purge quilmar" >&2' EXIT
if command -v autopkgtest >/dev/null; then
  rm -rf "$out/autopkgtest"
  # Its log ends with the summary: one line a test, with PASS or FAIL.
  if ! autopkgtest --output-dir "$out/autopkgtest" "$deb" "$dsc" -- null \
    >"$out/autopkgtest.log" 2>&1; then
    cat "$out/autopkgtest.log" >&2
    echo "autopkgtest failed" >&2
    exit 1
  fi
  cat "$out/autopkgtest/summary"
else
  apt_get install "$deb" >/dev/null
  run_tests_directly
fi
test -f /usr/share/man/man1/quilmar.1.gz
