#!/bin/sh
# Unpacks Debian packages of another architecture into a folder of our own,
# without touching this system's package state: the package lists of that
# architecture go to a private apt folder (made once, renewed after a day),
# the .deb files are downloaded there and unpacked with dpkg-deb -x. Nothing
# is installed; dpkg's database and the system's apt lists stay as they are.
#
#   tools/ci/target_packages.sh DEB_ARCH DEST PACKAGE...
#   tools/ci/target_packages.sh s390x ~/.cache/quilmar-cross/s390x libc6
#
# The private apt folder is QUILMAR_APT_CACHE (default
# /var/tmp/quilmar-cross/apt). Prints nothing but errors; exits non-zero when
# a package cannot be had.
set -eu

[ $# -ge 3 ] || { echo "usage: tools/ci/target_packages.sh DEB_ARCH DEST PACKAGE..." >&2; exit 2; }
arch=$1
dest=$2
shift 2
apt_root=${QUILMAR_APT_CACHE:-/var/tmp/quilmar-cross/apt}
lists=$apt_root/lists-$arch
mkdir -p "$lists/partial" "$apt_root/cache/archives/partial" "$apt_root/debs-$arch" "$dest"

# The system's sources, this architecture only, every file apt writes in our
# folder.
private_apt() {
  apt-get -q -o Dir::State::Lists="$lists" -o Dir::Cache="$apt_root/cache" \
    -o Dir::State::Status=/dev/null -o APT::Architecture="$arch" \
    -o APT::Architectures="$arch" -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}

# One at a time for each architecture: runs may share the folder.
exec 9>"$apt_root/lock-$arch"
flock 9

if [ -z "$(find "$lists" -maxdepth 1 -name '*Packages*' -mtime -1 2>/dev/null | head -n 1)" ]; then
  private_apt update >"$apt_root/update-$arch.log" 2>&1 || {
    cat "$apt_root/update-$arch.log" >&2
    echo "target_packages.sh: no package lists for $arch" >&2
    exit 1
  }
fi
for package in "$@"; do
  stamp=$dest/.unpacked-$package
  [ -f "$stamp" ] && continue
  (cd "$apt_root/debs-$arch" && rm -f "${package}_"*.deb && private_apt download "$package:$arch" >/dev/null) || {
    echo "target_packages.sh: cannot download $package:$arch" >&2
    exit 1
  }
  dpkg-deb -x "$apt_root/debs-$arch/${package}_"*.deb "$dest"
  touch "$stamp"
done
