#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds what ships for one architecture and packs it: the Debian packages and the tarballs.
#   build-packages.sh SOURCE_DIR BUILD_DIR OUT_DIR amd64|armhf [JOBS]
# Dates come from SOURCE_DATE_EPOCH, else from the source tree's last commit, so that building
# the same commit again, in any folder, gives the same bytes.
set -euo pipefail
source_dir=$(cd "$1" && pwd) build=$(realpath -m "$2") out=$(realpath -m "$3") arch=$4 jobs=${5:-2}
case $arch in amd64 | armhf) ;; *) echo "unknown architecture '$arch' (amd64 or armhf)" >&2; exit 2 ;; esac
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null) || {
    echo "not a git checkout: set SOURCE_DATE_EPOCH to the release's date" >&2; exit 2
  }
fi
export SOURCE_DATE_EPOCH

cmake -S "$source_dir" --preset "ship-$arch" -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"
mkdir -p "$out"
rm -rf "$build/_packages"
# CPack's own notes (debug files have no SONAME ...) are kept out of sight unless it fails.
(cd "$build" && cpack -B "$build/_packages" >"$build/cpack.log" 2>&1) || {
  cat "$build/cpack.log" >&2; exit 1
}
mv "$build"/_packages/*.deb "$build"/_packages/*.tar.gz "$out"/
