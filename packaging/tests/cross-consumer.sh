#!/bin/bash
# SPDX-License-Identifier: MIT
# The README's recipe "Cross-compiling your host" through a sysroot folder, step by step: the
# armhf development and runtime tarballs unpacked into a folder, a host cross-built against it
# through the CMake package (with the kit's installed toolchain file) and through pkg-config,
# run under qemu-arm.
#   cross-consumer.sh SOURCE_DIR DIST_DIR
set -euo pipefail
source_dir=$1 dist=$2
source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
expected=$'crc d64e\nmd5 900150983cd24fb0d6963f7d28e17f72'
kit=$work/boardkit-armhf
host=$source_dir/packaging/consumer

mkdir -p "$kit"
for package in dev runtime; do tar -xzf "$(echo "$dist"/boardkit-${package}-*-armhf.tar.gz)" -C "$kit"; done

cmake -S "$host" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$kit/usr/lib/cmake/BoardKit/armhf-toolchain.cmake" \
  -DCMAKE_FIND_ROOT_PATH="$kit" >/dev/null
cmake --build "$work/build" >/dev/null
[[ $(readelf -hW "$work/build/consumer") == *'Machine:'*'ARM'* ]] || stop "the CMake host is not an ARM program"
out=$(qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH="/usr/arm-linux-gnueabihf/lib:$kit/usr/lib" "$work/build/consumer")
[[ $out == "$expected" ]] || stop "CMake host printed: $out"
echo "armhf host through find_package(BoardKit): ok"

export PKG_CONFIG_SYSROOT_DIR=$kit PKG_CONFIG_LIBDIR=$kit/usr/lib/pkgconfig
arm-linux-gnueabihf-gcc $(pkg-config --cflags framecheck treedigest) "$host/consumer.c" \
  $(pkg-config --libs framecheck treedigest) -o "$work/pc-consumer"
out=$(qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH="/usr/arm-linux-gnueabihf/lib:$kit/usr/lib" "$work/pc-consumer")
[[ $out == "$expected" ]] || stop "pkg-config host printed: $out"
echo "armhf host through pkg-config: ok"
