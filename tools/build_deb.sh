#!/bin/sh
# Makes the Debian source package of the tree (debian/) and builds the
# binary package from it with dpkg-buildpackage -us -uc -b, in a copy of the
# tree, so that the tree itself gets no build files and its parent folder no
# packages.
#
#   tools/build_deb.sh [OUT]     (OUT defaults to build-deb in the source tree)
#
# OUT/quilmar-VERSION is the copy (made anew each time), OUT/build.log the
# build's output; the source package (.dsc, .tar.xz), the package, its
# debugging symbols, .buildinfo and .changes land in OUT. Prints the path of the package. The build needs the packages
# that debian/control names in Build-Depends (dpkg-checkbuilddeps tells which
# are missing; apt-get build-dep ./ installs them). QUILMAR_JOBS sets the
# number of compile jobs (default: the number of CPUs).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-deb}
command -v dpkg-buildpackage >/dev/null 2>&1 || {
  echo "build_deb.sh: dpkg-buildpackage not found (apt-get install dpkg-dev debhelper)" >&2
  exit 1
}
missing=$(cd "$root" && dpkg-checkbuilddeps 2>&1) || {
  echo "build_deb.sh: $missing" >&2
  echo "build_deb.sh: install them with: apt-get build-dep $root" >&2
  exit 1
}

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
mkdir -p "$out"
out=$(cd "$out" && pwd)
copy=$out/quilmar-$version
rm -rf "$copy"
mkdir -p "$copy"
# Everything but the version control data and the build folders (OUT among
# them when it is inside the tree).
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude="./${out#"$root"/}" -cf - . |
  tar -C "$copy" -xf -

# The source package of the copy, before the build puts its files there.
rm -f "$out/quilmar_$version.dsc" "$out/quilmar_$version.tar.xz"
(cd "$out" && dpkg-source -b "quilmar-$version") >"$out/source.log" 2>&1 || {
  cat "$out/source.log" >&2
  exit 1
}

arch=$(dpkg-architecture -q DEB_HOST_ARCH)
rm -f "$out"/quilmar_"$version"_"$arch".* "$out"/quilmar-dbgsym_"$version"_"$arch".*deb
jobs=${QUILMAR_JOBS:-$(nproc)}
if ! (cd "$copy" &&
  DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs" \
    dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "build_deb.sh: dpkg-buildpackage failed; the whole output is in $out/build.log" >&2
  exit 1
fi
ls "$out/quilmar_${version}_$arch.deb"
