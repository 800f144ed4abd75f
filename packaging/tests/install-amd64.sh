#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs the amd64 runtime, development and tools packages with dpkg into a fresh root that
# holds nothing but dpkg's record of this machine's C library (so their dependencies are
# checked), then builds hosts against that root, through find_package and pkg-config, and runs
# them and the installed kitctl.
#   install-amd64.sh SOURCE_DIR DIST_DIR
set -euo pipefail
source_dir=$1 dist=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
expected=$'crc d64e\nmd5 900150983cd24fb0d6963f7d28e17f72'
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
dpkg-query -s libc6:amd64 >"$root/var/lib/dpkg/status"
touch "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-not-root --log=/dev/null -i \
  "$dist"/boardkit-{runtime,dev,tools}_*_amd64.deb >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
dpkg --root="$root" -l 'boardkit-*' | grep '^ii'

cmake -S "$source_dir/packaging/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/cmake" >/dev/null
out=$(LD_LIBRARY_PATH=$root/usr/lib "$work/cmake/consumer")
[[ $out == "$expected" ]] || fail "find_package host printed: $out"
echo "find_package(BoardKit) host: ok"

export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/usr/lib/pkgconfig
cc $(pkg-config --cflags framecheck treedigest) "$source_dir/packaging/consumer/consumer.c" \
  $(pkg-config --libs framecheck treedigest) -o "$work/pc-consumer"
out=$(LD_LIBRARY_PATH=$root/usr/lib "$work/pc-consumer")
[[ $out == "$expected" ]] || fail "pkg-config host printed: $out"
echo "pkg-config host: ok"

out=$(LD_LIBRARY_PATH=$root/usr/lib "$root/usr/bin/kitctl" crc 31 32 33 34 35 36 37 38 39)
[[ $out == 0xD64E ]] || fail "installed kitctl printed: $out"
echo "installed kitctl: ok"
