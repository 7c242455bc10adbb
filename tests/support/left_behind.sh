#!/bin/sh
# The last test of a ctest run: removes the folder that holds every
# temporary folder and file of this build's tests, and fails when anything
# was left in it (a test that crashed or was killed cannot remove its own).
#
#   left_behind.sh FOLDER
set -u

folder=$1
[ -d "$folder" ] || exit 0
left=$(ls -A "$folder")
if [ -n "$left" ]; then
  echo "left behind by the tests in $folder:"
  ls -lA "$folder"
fi
rm -rf "$folder"
[ -z "$left" ]
