#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds and packs both architectures once more from scratch, in other folders, and compares
# every package and tarball byte for byte with the first build's.
#   reproducible.sh SOURCE_DIR WORK_DIR FIRST_DIST_DIR
set -euo pipefail
source_dir=$1 work=$2 first=$3
rm -rf "$work"
for arch in amd64 armhf; do
  "$source_dir/packaging/build-packages.sh" "$source_dir" "$work/build-$arch" "$work/dist" "$arch" >/dev/null
done
status=0
for file in "$first"/*; do
  name=$(basename "$file")
  if cmp -s "$file" "$work/dist/$name"; then
    echo "same bytes: $name"
  else
    echo "DIFFERS: $name"; status=1
  fi
done
[[ $(ls "$first") == "$(ls "$work/dist")" ]] || { echo "the two builds made different files"; status=1; }
exit $status
