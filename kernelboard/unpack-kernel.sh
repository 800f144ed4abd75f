#!/bin/bash
# SPDX-License-Identifier: MIT
# Turns Debian's armhf zImage into the uImage the emulated board boots: the same kernel,
# already decompressed, for qemu to place where the zImage's own decompressor would.
#   unpack-kernel.sh ZIMAGE UIMAGE
# Under emulation the decompressor's xz takes over a second of every boot. The zImage holds
# the kernel as an xz stream after its decompressor's code; the first place that starts like
# one and decodes whole is it (the kernel's scripts/extract-vmlinux finds it alike).
# 0x40208000 is where that decompressor puts the kernel on qemu's virt machine, whose RAM
# starts at 0x40000000: the boots' memory maps (memblock=debug) show it for every kernel the
# board runs, 5.10 to 7.2.
set -euo pipefail
zimage=$1 uimage=$2
image=$uimage.Image
trap 'rm -f "$image"' EXIT
found=0
for offset in $(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$zimage" | cut -d: -f1); do
  if tail -c +$((offset + 1)) "$zimage" | xz -dc --single-stream >"$image" 2>/dev/null; then
    found=1
    break
  fi
done
((found)) || { echo "unpack-kernel.sh: $zimage holds no xz-compressed kernel" >&2; exit 1; }
mkimage -A arm -O linux -T kernel -C none -a 0x40208000 -e 0x40208000 -n "${zimage##*/}" \
  -d "$image" "$uimage" >/dev/null
