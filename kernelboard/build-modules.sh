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
# Debian's headers name the compiler their kernel was built with (gcc-10 for 5.10, gcc-14 for
# newer ones); the cross compiler at hand builds modules those kernels load.
make -s ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- CC=arm-linux-gnueabihf-gcc -C "$headers" M="$work" modules
cp "$work"/*.ko "$out"/
