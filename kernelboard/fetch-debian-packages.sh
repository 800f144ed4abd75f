#!/bin/bash
# SPDX-License-Identifier: MIT
# Downloads a Debian armhf kernel and its headers into a cache directory and unpacks them
# there; for this machine's own kernel, the guest's userland packages too. The kernel version
# is looked up now: Debian's updates change it, and the image and its headers must be of the
# same one.
#   fetch-debian-packages.sh CACHE_DIR                  this machine's kernel and the userland
#   fetch-debian-packages.sh CACHE_DIR KERNEL APT_DIR   KERNEL only, from its Debian suite
# KERNEL is 5.10, 6.1 or 6.12, each also with -rt (PREEMPT_RT), or 7.2; its suite's package
# lists are kept in APT_DIR/SUITE (see suite-apt.sh) and brought up to date first. Leaves
# CACHE_DIR/root (unpacked packages), CACHE_DIR/storage-root (for this machine's kernel: the
# storage tests' tools, kept apart so that only those tests' boards carry them),
# CACHE_DIR/kernel-release, and for kernels whose kbuild this machine's C library cannot run
# (7.2) CACHE_DIR/userland, their suite's compiler and make (make-userland.sh), and
# CACHE_DIR/gpiod-root, that suite's libgpiod tools for the board; on failure
# writes the reason into CACHE_DIR/unavailable and exits 0, so the build goes on and the tests
# skip.
set -euo pipefail
cache=$1 kernel=${2:-} apt_dir=$(realpath -m "${3:-.}")
here=$(dirname "$(realpath "$0")")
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

# Where each kernel comes from: its Debian suites, in the order they are tried, and flavour.
flavour=armmp
[[ $kernel == *-rt ]] && flavour=rt-armmp
case ${kernel%-rt} in
  '') suites=('') ;;
  5.10) suites=(bullseye) ;;
  6.1) suites=(bookworm) ;;
  6.12) suites=(bookworm-backports) ;;
  # Debian ships 7.2 in trixie-backports, forky and sid. trixie's is the oldest userland that
  # runs its kbuild, and the suite keeps older 7.2 releases while the newest one's armhf files
  # are not on the mirror yet; the others are tried when it has none left. No RT flavour.
  7.2) suites=(trixie-backports forky sid) ;;
  *) echo "fetch-debian-packages.sh: unknown kernel $kernel (5.10, 6.1 or 6.12, each also with -rt, or 7.2)" >&2; exit 2 ;;
esac
[[ $kernel == 7.2-rt ]] && fail "Debian has no PREEMPT_RT kernel for armhf after 6.12"
host=$(dpkg --print-architecture)

# use_suite SUITE: apt_get and apt_cache read SUITE's lists (this machine's own for ''),
# brought up to date; false when they cannot be, unless a kernel was fetched before (offline,
# it is used as it is).
use_suite() {
  suite=$1
  if [[ -z $suite ]]; then
    apt_get=(apt-get) apt_cache=(apt-cache)
    return 0
  fi
  local suite_apt=("$here/suite-apt.sh" "$apt_dir/$suite" "$suite")
  apt_get=("${suite_apt[@]}" apt-get) apt_cache=("${suite_apt[@]}" apt-cache)
  "${suite_apt[@]}" update >/dev/null 2>apt.log || [[ -f root/.complete ]] || {
    missing+="$suite: cannot fetch its package lists from this machine's mirror: $(tail -n1 apt.log); "
    return 1
  }
}

# The suite's releases of the kernel, newest first. For 7.2 the suite's metapackage may
# already name a newer series: take the series' releases of the lists.
suite_releases() {
  if [[ $kernel == 7.* ]]; then
    "${apt_cache[@]}" pkgnames "linux-binary-$kernel." 2>/dev/null |
      sed -n "s/^linux-binary-\(.*-$flavour\)$/\1/p" | sort -rV
  else
    "${apt_cache[@]}" depends "linux-image-$flavour:armhf" 2>/dev/null |
      sed -n 's/^ *Depends: linux-image-\([^ :]*\).*/\1/p' | head -n1
  fi
}

# The packages of one release, e.g. 6.1.0-58-armmp, 6.12.95+deb12-rt-armmp, 7.2.11+deb13-armmp.
# From 7 on the image is a metapackage: the kernel is in linux-binary (vmlinuz under
# /usr/lib/modules/RELEASE), its modules in linux-modules, its config and device trees in
# linux-base.
release_packages() {
  local release=$1 abi series version kbuild common
  abi=${release%-"$flavour"}                         # 6.1.0-58, 6.12.95+deb12
  series=$(cut -d. -f1,2 <<<"$abi")                  # 6.1, 6.12
  version=$("${apt_cache[@]}" show "linux-image-$release:armhf" | sed -n 's/^Version: //p' | head -n1)
  # kbuild is named by the series or, for newer kernels, by the ABI; the RT headers have a
  # common half of their own.
  kbuild=linux-kbuild-$series
  "${apt_cache[@]}" show "linux-kbuild-$abi:$host" >/dev/null 2>&1 && kbuild=linux-kbuild-$abi
  common=linux-headers-$abi-common
  [[ $flavour == rt-* ]] && common+=-rt
  packages=(
    "linux-image-$release:armhf=$version"
    "linux-headers-$release:armhf=$version"
    "$common=$version"
    "$kbuild:$host=$version"
  )
  if [[ $series == 7.* ]]; then
    packages+=("linux-binary-$release:armhf=$version" "linux-modules-$release:armhf=$version"
      "linux-base-$release:armhf=$version")
  fi
  packages+=("${userland_packages[@]}")
}
# The guest's userland comes with this machine's kernel.
userland_packages=()
[[ -z $kernel ]] && userland_packages=(
  busybox-static:armhf dash:armhf kmod:armhf libkmod2:armhf
  liblzma5:armhf libzstd1:armhf libssl3:armhf
  evemu-tools:armhf libevemu3:armhf libevdev2:armhf
)
# Device mapper and UBI tools for the storage tests, which run on this machine's kernel.
storage_packages=()
[[ -z $kernel ]] && storage_packages=(
  dmsetup:armhf libdevmapper1.02.1:armhf libselinux1:armhf libpcre2-8-0:armhf libudev1:armhf
  mtd-utils:armhf libiniparser1:armhf liblzo2-2:armhf libuuid1:armhf zlib1g:armhf
)

# The newest release whose files all download, suite by suite; what was fetched before is kept
# until then.
fetched= missing=
for candidate_suite in "${suites[@]}"; do
  use_suite "$candidate_suite" || continue
  releases=$(suite_releases)
  [[ -n $releases ]] ||
    missing+="${suite:-this release}: no armhf ${kernel:-$flavour} kernel; "
  for release in $releases; do
    release_packages "$release"
    if [[ -f root/.complete && $(cat packages 2>/dev/null) == "${packages[*]}" &&
      $(cat storage-packages 2>/dev/null) == "${storage_packages[*]}" ]]; then
      fetched=$release
      break
    fi
    rm -rf new-debs
    mkdir new-debs
    if (cd new-debs && "${apt_get[@]}" download -q -o APT::Sandbox::User=root "${packages[@]}" >../apt.log 2>&1); then
      rm -rf debs root storage-debs storage-root
      mv new-debs debs
      mkdir -p root storage-debs storage-root
      fetched=$release
      break
    fi
    missing+="$release: $(grep -m1 '^E:' apt.log); "
    ((${#suites[@]} > 1)) && echo "kernelboard: cannot download kernel $release, trying an older one" >&2
  done
  [[ -n $fetched ]] && break
done
rm -rf new-debs
[[ -n $fetched ]] || fail "cannot download Debian's armhf ${kernel:-$flavour} kernel: $missing"
release=$fetched
# The stamp root/.complete, the build's output, is written last: a fetch that fails on the
# way (the 7 series' userland too) leaves none, so the next build tries again.
unpacked=0
if [[ ! -f root/.complete ]]; then
  unpacked=1
  if ((${#storage_packages[@]})); then
    (cd storage-debs && "${apt_get[@]}" download -q -o APT::Sandbox::User=root "${storage_packages[@]}" >/dev/null) ||
      fail "cannot download ${storage_packages[*]}"
  fi
  for deb in debs/*.deb; do dpkg-deb -x "$deb" root; done
  for deb in storage-debs/*.deb; do
    [[ -e $deb ]] || continue
    dpkg-deb -x "$deb" storage-root
  done
  echo "${storage_packages[*]}" >storage-packages
  # The headers include their common half by its installed path; use the unpacked one (a
  # kernel built in its own userland sees the unpacked tree at the installed paths instead).
  [[ $kernel == 7.* ]] ||
    sed -i "s|^include /usr/src/|include $PWD/root/usr/src/|" "root/usr/src/linux-headers-$release/Makefile"
  echo "$release" >kernel-release
  echo "${packages[*]}" >packages
fi
if [[ $kernel == 7.* ]]; then
  userland_suite=${suite%-backports}
  "$here/make-userland.sh" "$PWD/userland" "$apt_dir" "$userland_suite" \
    "root/usr/src/linux-headers-$release" 2>userland.log ||
    fail "cannot make the userland that builds modules for kernel $release: $(tail -n3 userland.log)"
  # The GPIO character device's own tools (libgpiod 2) for the board, from the same userland
  # with the C library they were built against: make-initramfs.sh puts them in /opt/gpiod.
  gpiod_packages=(gpiod:armhf libgpiod3:armhf libc6:armhf)
  if [[ ! -f gpiod-root/.complete || $(cat gpiod-root/.complete) != "$userland_suite ${gpiod_packages[*]}" ]]; then
    rm -rf gpiod-debs gpiod-root
    mkdir -p gpiod-debs gpiod-root
    (cd gpiod-debs && "$here/suite-apt.sh" "$apt_dir/$userland_suite" "$userland_suite" apt-get \
      download -q -o APT::Sandbox::User=root "${gpiod_packages[@]}" >/dev/null 2>&1) ||
      fail "cannot download ${gpiod_packages[*]} from $userland_suite"
    for deb in gpiod-debs/*.deb; do dpkg-deb -x "$deb" gpiod-root; done
    echo "$userland_suite ${gpiod_packages[*]}" >gpiod-root/.complete
  fi
fi
((unpacked == 0)) || touch root/.complete
