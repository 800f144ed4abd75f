#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs the amd64 runtime, development, tools and simulated-board packages with dpkg into a
# fresh root that holds nothing but the C library, a shell and ldconfig (and dpkg's record of
# what the packages need, so their dependencies are checked and their maintainer scripts run
# inside the root), then the armhf runtime and development packages beside them, as Debian's
# cross-development way does on a build machine. Builds hosts against that root, through
# find_package and pkg-config, runs them and the installed kitctl inside it, where only the
# root's own loader finds the libraries, and cross-builds an armhf host against the armhf
# packages. Last, removes and purges every package: nothing of the kit may stay behind.
#   install-amd64.sh SOURCE_DIR DIST_DIR
set -euo pipefail
source_dir=$1 dist=$2
((EUID == 0)) || { echo "skipped: dpkg --root and chroot need root"; exit 77; }
source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
root=$work/root
expected=$'crc d64e\nmd5 900150983cd24fb0d6963f7d28e17f72'
host=$source_dir/packaging/consumer

mkdir -p "$root"/{etc,bin,sbin,lib64,lib/x86_64-linux-gnu,lib/arm-linux-gnueabihf,tmp,var/log}
mkdir -p "$root"/var/lib/dpkg/{info,updates}
cp -L /bin/sh "$root/bin/sh"
cp -L /sbin/ldconfig "$root/sbin/ldconfig"
cp -L /lib/x86_64-linux-gnu/libc.so.6 "$root/lib/x86_64-linux-gnu/"
cp -L /lib64/ld-linux-x86-64.so.2 "$root/lib64/"
# The armhf C library is Debian's cross one, recorded as what it is built from: libc6:armhf.
cp -L /usr/arm-linux-gnueabihf/lib/libc.so.6 "$root/lib/arm-linux-gnueabihf/"
cp -L /usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3 "$root/lib/"
# What boardkit-sim needs besides the C library is recorded, not copied: boardsim runs on
# this machine, not inside the root.
sim_needs=$(dpkg-deb -f "$(echo "$dist"/boardkit-sim_*_amd64.deb)" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
for package in libc6 $sim_needs; do dpkg-query -s "$package:amd64"; echo; done >"$root/var/lib/dpkg/status"
cat >>"$root/var/lib/dpkg/status" <<EOF
Package: libc6
Status: install ok installed
Architecture: armhf
Multi-Arch: same
Version: $(dpkg-query -W -f='${Version}' libc6-armhf-cross)
Maintainer: Debian GLIBC Maintainers <debian-glibc@lists.debian.org>
Description: GNU C Library: Shared libraries (the cross toolchain's armhf build)

EOF
touch "$root/var/lib/dpkg/available"
in_dpkg() { dpkg --root="$root" --log=/dev/null "$@" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; stop "dpkg $*"; }; }
in_dpkg --add-architecture armhf
in_dpkg -i "$dist"/boardkit-{runtime,dev,tools,sim}_*_amd64.deb
in_dpkg -i "$dist"/boardkit-{runtime,dev}_*_armhf.deb
dpkg --root="$root" -l 'boardkit-*' | grep '^ii'
chroot=$(command -v chroot)
in_root() { env -i PATH=/usr/bin:/bin "$chroot" "$root" "$@"; }

cmake -S "$host" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/cmake" >/dev/null
cp "$work/cmake/consumer" "$root/tmp/"
out=$(in_root /tmp/consumer)
[[ $out == "$expected" ]] || stop "find_package host printed: $out"
echo "find_package(BoardKit) host: ok"

export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/usr/lib/x86_64-linux-gnu/pkgconfig
cc $(pkg-config --cflags framecheck treedigest) "$host/consumer.c" \
  $(pkg-config --libs framecheck treedigest) -o "$root/tmp/pc-consumer"
out=$(in_root /tmp/pc-consumer)
[[ $out == "$expected" ]] || stop "pkg-config host printed: $out"
echo "pkg-config host: ok"

out=$(in_root kitctl crc 31 32 33 34 35 36 37 38 39)
[[ $out == 0xD64E ]] || stop "installed kitctl printed: $out"
echo "installed kitctl: ok"
"$root/usr/bin/boardsim" --version >/dev/null || stop "installed boardsim does not run"
echo "installed boardsim: ok"

# The armhf development files beside the amd64 ones, as the README's Debian route uses them.
on_board() { qemu-arm -L "$root" -E LD_LIBRARY_PATH=/lib/arm-linux-gnueabihf:/usr/lib/arm-linux-gnueabihf "$@"; }
export PKG_CONFIG_LIBDIR=$root/usr/lib/arm-linux-gnueabihf/pkgconfig
arm-linux-gnueabihf-gcc $(pkg-config --cflags framecheck treedigest) "$host/consumer.c" \
  $(pkg-config --libs framecheck treedigest) -o "$work/arm-pc-consumer"
out=$(on_board "$work/arm-pc-consumer")
[[ $out == "$expected" ]] || stop "armhf pkg-config host printed: $out"
cmake -S "$host" -B "$work/arm-cmake" -G Ninja -DCMAKE_FIND_ROOT_PATH="$root" \
  -DCMAKE_TOOLCHAIN_FILE="$root/usr/lib/arm-linux-gnueabihf/cmake/BoardKit/armhf-toolchain.cmake" >/dev/null
cmake --build "$work/arm-cmake" >/dev/null
out=$(on_board "$work/arm-cmake/consumer")
[[ $out == "$expected" ]] || stop "armhf find_package host printed: $out"
echo "armhf hosts against boardkit-dev:armhf beside boardkit-dev:amd64: ok"

packages=$(dpkg-query --root="$root" -W -f='${Package}:${Architecture}\n' 'boardkit-*')
in_dpkg --remove $packages
in_dpkg --purge $packages
# Nothing but the C library and dpkg's own records put usr/ there: dpkg removes it once empty.
left=$(if [[ -e $root/usr ]]; then cd "$root" && find usr; fi)
[[ -z $left ]] || stop "left behind after purge:"$'\n'"$left"
[[ -z $(dpkg-query --root="$root" -W 'boardkit-*' 2>/dev/null) ]] || stop "dpkg still knows boardkit packages"
echo "removed and purged: nothing of the kit left"
