#!/bin/bash
# SPDX-License-Identifier: MIT
# The README's qemu-arm command lines and this build's test emulator, each running a threaded
# armhf host, on this machine as it is and as it is once Debian's armhf C library (libc6:armhf)
# and the kit's armhf runtime are installed in the multiarch folders. That C library is newer
# than the cross toolchain's, whose loader runs every program here, and that loader looks in
# /lib/arm-linux-gnueabihf before its own folder: a command that does not point it at its own
# C library first ends in a crash at the first pthread_create. The installation is made in a
# mount namespace of the test's own (an overlay on /usr/lib/arm-linux-gnueabihf, the loader
# cache ldconfig then writes), so the machine itself is left as it is.
#   qemu_user_test.sh SOURCE_DIR CACHE_DIR HOST LIBFRAMECHECK EMULATOR...
set -euo pipefail
((EUID == 0)) || { echo "skipped: the mount namespace needs root"; exit 77; }
# The whole test runs in a mount namespace of its own: what it mounts goes with it.
[[ ${1:-} == --in-namespace ]] || exec unshare --mount --propagation private -- "$0" --in-namespace "$@"
shift
source_dir=$1 cache=$2 host=$3 library=$4
emulator=("${@:5}")
source "${BASH_SOURCE%/*}/../testsupport/harness.sh"
expected="crc d64e"
multiarch=/usr/lib/arm-linux-gnueabihf

# Debian's libc6:armhf, downloaded once per build tree.
mkdir -p "$cache"
deb=$(find "$cache" -maxdepth 1 -name 'libc6_*_armhf.deb' | head -n1)
if [[ -z $deb ]]; then
  (cd "$cache" && apt-get download -q -o APT::Sandbox::User=root libc6:armhf >"$cache/download.log" 2>&1) ||
    { echo "skipped: cannot download libc6:armhf: $(tail -n2 "$cache/download.log")"; exit 77; }
  deb=$(find "$cache" -maxdepth 1 -name 'libc6_*_armhf.deb' | head -n1)
fi
echo "libc6:armhf $(dpkg-deb -f "$deb" Version), the cross toolchain's $(dpkg-query -W -f='${Version}' libc6-armhf-cross)"

# What the packages put into the multiarch folder (one folder on a merged /usr), and the kit's
# library in a sysroot folder of its own, as the README's two routes have it.
dpkg-deb -x "$deb" "$work/libc6"
mkdir -p "$work/multiarch" "$work/kit/usr/lib"
cp -a "$work/libc6/lib/arm-linux-gnueabihf/." "$work/libc6/usr/lib/arm-linux-gnueabihf/." "$work/multiarch/"
cp -L "$library" "$work/multiarch/libframecheck.so"
cp -L "$library" "$work/kit/usr/lib/libframecheck.so"
cp "$host" "$work/my_host"
kit=$work/kit

# Each case: a name and the command line, the README's as written there.
readme_cases=(
  "Debian route|qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib:/usr/lib/arm-linux-gnueabihf ./my_host"
  "sysroot route|qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=\"/usr/arm-linux-gnueabihf/lib:\$kit/usr/lib\" ./my_host"
)
for case in "${readme_cases[@]}"; do
  grep -qF -- "${case#*|}" "$source_dir/README.md" || fail "the README lacks the ${case%%|*}'s line: ${case#*|}"
done

# run WHERE: every case in the machine as the test sees it now.
run() {
  local case out
  cd "$work"
  for case in "${readme_cases[@]}"; do
    # The Debian route finds the library only where the runtime package installed it.
    [[ $1 == "as it is" && $case == Debian* ]] && continue
    out=$(eval "${case#*|}" 2>&1) || true
    [[ $out == "$expected" ]] && pass || fail "$1, the README's ${case%%|*}: $out"
  done
  out=$("${emulator[@]}" ./my_host "$kit/usr/lib/libframecheck.so" 2>&1) || true
  [[ $out == "$expected" ]] && pass || fail "$1, the build's emulator (${emulator[*]}): $out"
}

run "as it is"

# The packages installed: their files over the multiarch folder, and the loader cache that
# ldconfig writes when dpkg has installed them (with the machine's own folders and the armhf
# ones that libc6:armhf adds to /etc/ld.so.conf.d).
{
  echo "include /etc/ld.so.conf.d/*.conf"
  cat "$work/libc6/etc/ld.so.conf.d/arm-linux-gnueabihf.conf"
} >"$work/ld.so.conf"
mount -t overlay overlay -o "lowerdir=$work/multiarch:$multiarch" "$multiarch" ||
  stop "cannot lay the packages' files over $multiarch"
ldconfig -X -C "$work/ld.so.cache" -f "$work/ld.so.conf" || stop "ldconfig cannot write the loader cache"
mount --bind "$work/ld.so.cache" /etc/ld.so.cache || stop "cannot put the loader cache in place"
[[ -e /lib/arm-linux-gnueabihf/libc.so.6 ]] || stop "libc6:armhf's C library is not in place"
run "with libc6:armhf installed"
finish
