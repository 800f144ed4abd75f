#!/bin/bash
# SPDX-License-Identifier: MIT
# Downloads Debian's armhf kernel, its headers and the guest's userland packages into a
# cache directory and unpacks them there. The kernel version is looked up now: Debian's
# security updates change it, and the image and its headers must be of the same one.
#   fetch-debian-packages.sh CACHE_DIR
# Leaves CACHE_DIR/root (unpacked packages), CACHE_DIR/storage-root (the storage tests' tools,
# kept apart so that only those tests' boards carry them), CACHE_DIR/kernel-release; on
# failure writes the reason into CACHE_DIR/unavailable and exits 0, so the build goes on and
# the tests skip.
set -euo pipefail
cache=$1
mkdir -p "$cache"
cd "$cache"
rm -f unavailable

fail() {
  echo "$*" >unavailable
  echo "kernelboard: $*" >&2
  exit 0
}

command -v apt-get >/dev/null || fail "apt-get is missing"
dpkg --print-foreign-architectures | grep -qx armhf ||
  fail "the armhf architecture is not enabled (dpkg --add-architecture armhf; apt-get update)"

image=$(apt-cache depends linux-image-armmp:armhf 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ :]*\).*/\1/p' | head -n1)
[[ -n $image ]] || fail "Debian's armhf kernel (linux-image-armmp:armhf) is not in the package lists"
release=${image#linux-image-}                        # e.g. 6.1.0-58-armmp
abi=${release%-armmp}                                # 6.1.0-58
series=${abi%%.0-*}                                  # 6.1
version=$(apt-cache show "$image:armhf" | sed -n 's/^Version: //p' | head -n1)

packages=(
  "$image:armhf=$version"
  "linux-headers-$release:armhf=$version"
  "linux-headers-$abi-common=$version"
  "linux-kbuild-$series:amd64=$version"
  busybox-static:armhf dash:armhf kmod:armhf libkmod2:armhf
  liblzma5:armhf libzstd1:armhf libssl3:armhf
)
# Device mapper and UBI tools for the storage tests.
storage_packages=(
  dmsetup:armhf libdevmapper1.02.1:armhf libselinux1:armhf libpcre2-8-0:armhf libudev1:armhf
  mtd-utils:armhf libiniparser1:armhf liblzo2-2:armhf libuuid1:armhf zlib1g:armhf
)

if [[ ! -f root/.complete || $(cat kernel-release 2>/dev/null) != "$release" ||
  $(cat storage-packages 2>/dev/null) != "${storage_packages[*]}" ]]; then
  rm -rf debs root storage-debs storage-root
  mkdir -p debs root storage-debs storage-root
  (cd debs && apt-get download -q -o APT::Sandbox::User=root "${packages[@]}" >/dev/null) ||
    fail "cannot download ${packages[*]}"
  (cd storage-debs && apt-get download -q -o APT::Sandbox::User=root "${storage_packages[@]}" >/dev/null) ||
    fail "cannot download ${storage_packages[*]}"
  for deb in debs/*.deb; do dpkg-deb -x "$deb" root; done
  for deb in storage-debs/*.deb; do dpkg-deb -x "$deb" storage-root; done
  echo "${storage_packages[*]}" >storage-packages
  # The headers include their common half by its installed path; use the unpacked one.
  sed -i "s|^include /usr/src/|include $PWD/root/usr/src/|" "root/usr/src/linux-headers-$release/Makefile"
  echo "$release" >kernel-release
  touch root/.complete
fi
