#!/bin/bash
# SPDX-License-Identifier: MIT
# MD5 on the boards' instruction set: ARM instructions per byte that the armhf library executes,
# with its assembly block function and with the portable one side by side, counted under
# qemu-arm (one instruction per translation block, each block logged as it runs), which gives
# the same figure on every run where a time on a shared PC does not. The count is taken over
# 64 KiB less 64 bytes, as the difference between digesting 64 KiB and 64 bytes, so that start
# up and the final block drop out.
# $1: the native build directory; the armhf build is expected next to it (cmake --preset armhf,
# target treedigest). The portable library is built beside it with KIT_MD5_ASM=OFF.
set -eu
native=${1:?usage: $0 NATIVE_BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
armhf=$(cd "$native/.." && pwd)/armhf
portable=$armhf-md5-portable
sysroot=/usr/arm-linux-gnueabihf
if [[ ! -e $armhf/digest/libtreedigest.so ]]; then
  echo "no armhf build at $armhf: cmake --preset armhf && cmake --build $armhf --target treedigest"
  exit 0
fi

(cd "$root" && cmake --preset armhf -B "$portable" -DKIT_MD5_ASM=OFF -DKIT_TESTS=OFF >/dev/null)
cmake --build "$portable" --target treedigest >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
arm-linux-gnueabihf-gcc -O2 -I"$root/digest/include" -o "$work/count" \
  "$root/bench/md5_guest_count.c" -ldl

# instructions LIBRARY LENGTH: the instructions the run executes; its digest goes to
# $work/digest.LENGTH, which every library must agree on.
instructions() {
  qemu-arm -L "$sysroot" -singlestep -d exec,nochain -D "$work/log" \
    "$work/count" "$1" "$2" >"$work/digest"
  if [[ -e $work/digest.$2 ]]; then
    cmp -s "$work/digest" "$work/digest.$2" || { echo "$1: another digest of $2 bytes" >&2; exit 1; }
  fi
  mv "$work/digest" "$work/digest.$2"
  grep -c '^Trace' "$work/log"
}

per_byte() {
  local short long
  short=$(instructions "$1" 64)
  long=$(instructions "$1" 65536)
  awk -v short="$short" -v long="$long" 'BEGIN { printf "%.2f", (long - short) / (65536 - 64) }'
}

library=$(per_byte "$armhf/digest/libtreedigest.so")
reference=$(per_byte "$portable/digest/libtreedigest.so")
printf '%-34s %6s instructions per byte\n' "library ($armhf)" "$library" \
  "portable block function" "$reference"
awk -v l="$library" -v r="$reference" 'BEGIN { printf "portable / library: %.2f\n", r / l }'
