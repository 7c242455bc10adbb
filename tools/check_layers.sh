#!/bin/sh
# Checks every include of src/ against the layers: check_layers.sh SRC RULE...
# where each RULE is FOLDER=BELOW,BELOW (the folders FOLDER may include besides
# itself). A file may include a header of its own folder and of the folders
# its rule names; only host/ includes the system's own interfaces (unistd.h,
# termios.h, fcntl.h, poll.h, signal.h, pthread.h, dirent.h, sys/...);
# main.cc may include anything. Prints each include that crosses a rule and
# fails when there is one.
set -eu
src=$1
shift
status=0
for rule in "$@"; do
  folder=${rule%%=*}
  allowed=" $folder $(printf '%s' "${rule#*=}" | tr ',' ' ') "
  for file in "$src/$folder"/*.h "$src/$folder"/*.cc; do
    [ -f "$file" ] || continue
    # The folders of its "#include "folder/name.h"" lines.
    found=$(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)/.*|\1|p' "$file" | sort -u)
    for used in $found; do
      case $allowed in
        *" $used "*) ;;
        *)
          echo "$file: includes $used/, which $folder/ may not use" >&2
          status=1
          ;;
      esac
    done
    if [ "$folder" != host ] &&
      grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|termios|fcntl|poll|signal|pthread|dirent|sys/[a-z_/0-9]+)\.h>' "$file" >&2; then
      echo "$file: includes a system interface, which only host/ may use" >&2
      status=1
    fi
  done
done
exit $status
