#!/bin/bash
# SPDX-License-Identifier: MIT
# Proves that what ships builds reproducibly, building one architecture twice rather than both:
#  - the board's (armhf) is built and packed once more from scratch, in another folder, with
#    another umask, time zone and locale, and each of its packages and tarballs is compared
#    byte for byte with the first build's;
#  - no file of either architecture's packages, debug information included, names a folder
#    of the first builds or of the source tree: there a rebuild in other folders would differ
#    first on the architecture not built twice, whose dates and packing are the board's code.
#   reproducible.sh SOURCE_DIR WORK_DIR FIRST_DIST_DIR FIRST_BUILD_DIR...
set -euo pipefail
source_dir=$(cd "$1" && pwd) work=$2 first=$3
shift 3
rm -rf "$work"
status=0

(umask 0002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
  "$source_dir/packaging/build-packages.sh" "$source_dir" "$work/build-armhf" "$work/dist" armhf) >/dev/null
for file in "$first"/*armhf*; do
  name=$(basename "$file")
  if cmp -s "$file" "$work/dist/$name"; then
    echo "same bytes: $name"
  else
    echo "DIFFERS: $name"; status=1
  fi
done
[[ $(cd "$first" && ls -- *armhf*) == "$(ls "$work/dist")" ]] ||
  { echo "the two builds made different files"; status=1; }

# Every file of every package, unpacked, with its ELF files' compressed debug sections
# expanded (by the binutils of the package's architecture) so that the paths in them can be
# read.
unpacked=$work/unpacked
for file in "$first"/*; do
  tree=$unpacked/$(basename "$file")
  mkdir -p "$tree"
  case $file in
    *.deb) dpkg-deb -x "$file" "$tree" ;;
    *.tar.gz) tar -xzf "$file" -C "$tree" ;;
  esac
  objcopy=objcopy
  [[ $file == *armhf* ]] && objcopy=arm-linux-gnueabihf-objcopy
  while IFS= read -r -d '' member; do
    cmp -s -n 4 "$member" <(printf '\177ELF') || continue
    "$objcopy" --decompress-debug-sections "$member" "$member.expanded"
    mv "$member.expanded" "$member"
  done < <(find "$tree" -type f -print0)
done
# A folder's name counts where no other path character comes before it: /src must not
# match inside /usr/src, where the build maps the source tree.
for folder in "$source_dir" "$@"; do
  folder=$(realpath -m "$folder")
  if grep -rlaP -- "(?<![[:alnum:]._/-])\\Q$folder\\E/" "$unpacked"; then
    echo "NAMES A BUILD FOLDER: the files above hold $folder"; status=1
  else
    echo "no file names $folder"
  fi
done
exit $status
