#!/bin/bash
# SPDX-License-Identifier: MIT
# A board image, Buildroot's or Yocto's way, with nothing of the kit but its runtime and tools
# tarballs (no headers, no development files) unpacked next to the C library: a host that
# dlopens each library by its plain name runs under qemu-arm, and so do kitctl's operations,
# which load the libraries the same way. Each library (the build's list) comes with its exports
# list; the host binds the first operation named there.
#   armhf-image.sh SOURCE_DIR DIST_DIR LIBRARY=EXPORTS_FILE...
set -euo pipefail
source_dir=$1 dist=$2
shift 2
operations=()
for library in "$@"; do
  first=$(grep -v '^#' "${library#*=}" | head -n 1)
  operations+=("lib${library%%=*}.so:$first")
done
source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
image=$work

for package in runtime tools; do tar -xzf "$(echo "$dist"/boardkit-${package}-*-armhf.tar.gz)" -C "$image"; done
mkdir -p "$image/lib"
cp -L /usr/arm-linux-gnueabihf/lib/{ld-linux-armhf.so.3,libc.so.6} "$image/lib/"
[[ ! -e $image/usr/include && ! -e $image/usr/lib/pkgconfig ]] || stop "development files in a runtime image"

arm-linux-gnueabihf-gcc -O2 -Wall -Werror "$source_dir/packaging/tests/dlopen_host.c" -o "$image/usr/bin/dlopen_host"
# No library path from this machine: the image's own loader finds everything in the image.
on_board() { env -i qemu-arm -L "$image" "$image/usr/bin/$1" "${@:2}"; }

out=$(on_board dlopen_host "${operations[@]}") || stop "dlopen host on the image: $out"
echo "$out"
(($(grep -c '^loaded ' <<<"$out") == $# && $# > 0)) || stop "not every library was loaded: $out"
out=$(on_board kitctl tarnel psbGetValue) || stop "kitctl tarnel psbGetValue: $out"
[[ $out == 'psbGetValue: 0' ]] || stop "kitctl printed: $out"
out=$(on_board kitctl crc 31 32 33 34 35 36 37 38 39) || stop "kitctl crc: $out"
[[ $out == 0xD64E ]] || stop "kitctl crc printed: $out"
echo "kitctl on the image: psbGetValue 0, CRC-16/GENIBUS of 123456789 $out"
