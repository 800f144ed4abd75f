#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds what ships for one architecture and packs it: the Debian packages, whose libraries sit
# in the multiarch folder (usr/lib/<triplet>), and the tarballs with the plain usr/lib of a
# Buildroot or Yocto image. Only the install rules differ between the two: one build serves both.
#   build-packages.sh SOURCE_DIR BUILD_DIR OUT_DIR amd64|armhf [JOBS]
# Dates come from SOURCE_DATE_EPOCH, else from the source tree's last commit, so that building
# the same commit again, in any folder, gives the same bytes.
set -euo pipefail
source_dir=$(cd "$1" && pwd) build=$(realpath -m "$2") out=$(realpath -m "$3") arch=$4 jobs=${5:-2}
case $arch in
  amd64) triplet=x86_64-linux-gnu ;;
  armhf) triplet=arm-linux-gnueabihf ;;
  *) echo "unknown architecture '$arch' (amd64 or armhf)" >&2; exit 2 ;;
esac
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null) || {
    echo "not a git checkout: set SOURCE_DATE_EPOCH to the release's date" >&2; exit 2
  }
fi
export SOURCE_DATE_EPOCH
# The folders CMake's install makes take their mode from the umask, which would otherwise
# reach the packages: a caller's 0002 gave group-writable folders, and other bytes.
umask 0022

# pack GENERATOR LIBDIR: the generator's files, with the libraries installed in LIBDIR.
pack() {
  cmake -S "$source_dir" --preset "ship-$arch" -B "$build" -DCMAKE_INSTALL_LIBDIR="$2" >/dev/null
  cmake --build "$build" -j "$jobs"
  rm -rf "$build/_packages"
  # CPack's own notes (debug files have no SONAME ...) are kept out of sight unless it fails.
  (cd "$build" && cpack -G "$1" -B "$build/_packages" >"$build/cpack.log" 2>&1) || {
    cat "$build/cpack.log" >&2; exit 1
  }
  find "$build/_packages" -maxdepth 1 -type f -exec mv -t "$out" {} +
}
# mark_multiarch_same PACKAGE...: CPack (of CMake 3.25) writes no Multi-Arch field, so it is
# added here to the packages whose every file sits in the multiarch folder or is the same for
# every architecture. dpkg-deb keeps the dates at SOURCE_DATE_EPOCH.
mark_multiarch_same() {
  local package deb tree=$build/_multiarch
  for package in "$@"; do
    deb=$(echo "$out/${package}_"*"_$arch.deb")
    rm -rf "$tree"
    dpkg-deb -R "$deb" "$tree"
    sed -i '/^Architecture:/a Multi-Arch: same' "$tree/DEBIAN/control"
    dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" >/dev/null
  done
  rm -rf "$tree"
}
mkdir -p "$out"
pack DEB "lib/$triplet"
mark_multiarch_same boardkit-runtime boardkit-dev boardkit-dbg
pack TGZ lib
