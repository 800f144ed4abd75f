#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs the amd64 runtime, development and tools packages with dpkg into a fresh root that
# holds nothing but the C library, a shell and ldconfig (and dpkg's record of that C library, so
# the packages' dependencies are checked and their maintainer scripts run inside the root).
# Then builds hosts against that root, through find_package and pkg-config, and runs them and
# the installed kitctl inside it, where only the root's own loader finds the libraries.
#   install-amd64.sh SOURCE_DIR DIST_DIR
set -euo pipefail
source_dir=$1 dist=$2
((EUID == 0)) || { echo "skipped: dpkg --root and chroot need root"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
expected=$'crc d64e\nmd5 900150983cd24fb0d6963f7d28e17f72'
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$root"/{etc,bin,sbin,lib64,lib/x86_64-linux-gnu,tmp,var/log,var/lib/dpkg/info,var/lib/dpkg/updates}
cp -L /bin/sh "$root/bin/sh"
cp -L /sbin/ldconfig "$root/sbin/ldconfig"
cp -L /lib/x86_64-linux-gnu/libc.so.6 "$root/lib/x86_64-linux-gnu/"
cp -L /lib64/ld-linux-x86-64.so.2 "$root/lib64/"
dpkg-query -s libc6:amd64 >"$root/var/lib/dpkg/status"
touch "$root/var/lib/dpkg/available"
dpkg --root="$root" --log=/dev/null -i "$dist"/boardkit-{runtime,dev,tools}_*_amd64.deb \
  >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
dpkg --root="$root" -l 'boardkit-*' | grep '^ii'
chroot=$(command -v chroot)
in_root() { env -i PATH=/usr/bin:/bin "$chroot" "$root" "$@"; }

cmake -S "$source_dir/packaging/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/cmake" >/dev/null
cp "$work/cmake/consumer" "$root/tmp/"
out=$(in_root /tmp/consumer)
[[ $out == "$expected" ]] || fail "find_package host printed: $out"
echo "find_package(BoardKit) host: ok"

export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/usr/lib/pkgconfig
cc $(pkg-config --cflags framecheck treedigest) "$source_dir/packaging/consumer/consumer.c" \
  $(pkg-config --libs framecheck treedigest) -o "$root/tmp/pc-consumer"
out=$(in_root /tmp/pc-consumer)
[[ $out == "$expected" ]] || fail "pkg-config host printed: $out"
echo "pkg-config host: ok"

out=$(in_root kitctl crc 31 32 33 34 35 36 37 38 39)
[[ $out == 0xD64E ]] || fail "installed kitctl printed: $out"
echo "installed kitctl: ok"
