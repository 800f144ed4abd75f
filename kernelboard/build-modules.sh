#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the board's kernel modules out of tree for the fetched Debian kernel.
#   build-modules.sh CACHE_DIR SOURCE_DIR OUT_DIR
set -euo pipefail
cache=$1 source=$2 out=$3
mkdir -p "$out"
if [[ -f $cache/unavailable ]]; then exit 0; fi
release=$(cat "$cache/kernel-release")
headers=$cache/root/usr/src/linux-headers-$release
# Kbuild writes its objects beside the sources: build a copy in the build tree.
work=$out/src
rm -rf "$work"
mkdir -p "$work"
cp "$source"/Kbuild "$source"/*.c "$source"/*.h "$work"/
# The board's dimensions come from the top of the tree, included by that path as everywhere.
mkdir -p "$work"/boards
cp "$(dirname "$0")"/../boards/dimensions.h "$work"/boards/
if [[ -d $cache/userland ]]; then
  # A kernel whose kbuild needs a newer C library builds in its own userland (make-userland.sh)
  # with the compiler its headers name, and sees the unpacked headers and kbuild at their
  # installed paths and the copy at its own. A user and mount namespace of its own makes this
  # work without root.
  root=$cache/userland
  unshare --user --map-root-user --mount bash -euc '
    root=$1 debian=$2 work=$3 headers=${4#"$2"}
    mkdir -p "$root$work"
    mount --bind "$work" "$root$work"
    mount --bind "$debian/usr/src" "$root/usr/src"
    for kbuild in "$debian"/usr/lib/linux-kbuild-*; do
      mkdir -p "$root${kbuild#"$debian"}"
      mount --bind "$kbuild" "$root${kbuild#"$debian"}"
    done
    exec chroot "$root" make -s -C "$headers" M="$work" modules' \
    build-modules "$root" "$cache/root" "$work" "$headers"
else
  # Debian's headers name the compiler their kernel was built with (gcc-10 for 5.10, gcc-14
  # for 6.12); the cross compiler at hand builds modules those kernels load.
  make -s ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- CC=arm-linux-gnueabihf-gcc -C "$headers" M="$work" modules
fi
cp "$work"/*.ko "$out"/
