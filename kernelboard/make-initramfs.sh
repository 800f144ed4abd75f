#!/bin/bash
# SPDX-License-Identifier: MIT
# Packs the emulated board's root file system: Debian armhf's dash, kmod, busybox and
# evemu-tools, the cross toolchain's C and C++ run time, the kernel modules the board needs
# from the image, the board's own modules (kitboard.ko and the three files in /etc), the shell
# shim and the
# agent that answers the request channel.
#   make-initramfs.sh CACHE_DIR MODULES_DIR SHELL_SHIM INIT_SCRIPT OUT_DIR KERNEL_CACHE_DIR AGENT
# The kernel comes from KERNEL_CACHE_DIR (fetch-debian-packages.sh for one kernel), by
# default from CACHE_DIR with the userland. Leaves OUT_DIR/uImage (unpack-kernel.sh),
# OUT_DIR/initrd.img and, for this machine's kernel, OUT_DIR/storage.img, a second archive
# that the runner appends for the storage tests only (block, file system, device-mapper and
# NAND modules with their tools), so that the other boards do not unpack it.
set -euo pipefail
cache=$1 modules=$2 shim=$3 init=$4 out=$5 kernel_cache=${6:-$1} agent=$7
mkdir -p "$out"
rm -f "$out/uImage" "$out/initrd.img" "$out/storage.img" "$out/unavailable"
for dir in "$cache" "$kernel_cache"; do
  if [[ -f $dir/unavailable ]]; then
    cp "$dir/unavailable" "$out/unavailable"
    exit 0
  fi
done
release=$(cat "$kernel_cache/kernel-release")
debian=$cache/root
tree=$out/rootfs
rm -rf "$tree"
mkdir -p "$tree"/{bin,sbin,etc,lib/modules,lib/arm-linux-gnueabihf,usr/lib}
ln -s ../lib/arm-linux-gnueabihf "$tree/usr/lib/arm-linux-gnueabihf"

# The sanitizer run times are left out: the armhf build does not use them.
find /usr/arm-linux-gnueabihf/lib -maxdepth 1 -name '*.so*' ! -name 'lib*san.so*' \
  -exec cp -a {} "$tree/lib/arm-linux-gnueabihf/" \;
mv "$tree/lib/arm-linux-gnueabihf/ld-linux-armhf.so.3" "$tree/lib/"
for dir in lib/arm-linux-gnueabihf usr/lib/arm-linux-gnueabihf; do
  [[ -d $debian/$dir ]] && cp -a "$debian/$dir"/*.so* "$tree/lib/arm-linux-gnueabihf/"
done
cp "$debian/bin/busybox" "$tree/bin/busybox"
cp "$debian/bin/dash" "$tree/bin/dash"
cp "$debian/bin/kmod" "$tree/bin/kmod"
# evemu's tools, to record the board's input devices and play recordings into them.
mkdir -p "$tree/usr/bin"
for tool in evemu-record evemu-play evemu-describe; do cp "$debian/usr/bin/$tool" "$tree/usr/bin/"; done
for tool in insmod rmmod lsmod modinfo; do ln -s ../bin/kmod "$tree/sbin/$tool"; done
cp "$shim" "$tree/bin/sh"
cp "$agent" "$tree/bin/kernelboard-agent"

# The kernel's modules the board needs, each after those it depends on; the guest loads them
# in the order of /lib/modules/load-order. Which ones that takes differs between kernels (5.10
# has no netfs, 6.12 no fscache), and newer ones ship them xz-compressed.
# From 7 on Debian installs the kernel and its modules below /usr/lib/modules/RELEASE only.
kernel_modules=$kernel_cache/root/lib/modules/$release
vmlinuz=$kernel_cache/root/boot/vmlinuz-$release
if [[ ! -d $kernel_modules ]]; then
  kernel_modules=$kernel_cache/root/usr/lib/modules/$release
  vmlinuz=$kernel_modules/vmlinuz
fi
: >"$tree/lib/modules/load-order"
add_module() {
  local name=$1 file ko dependency
  grep -Fqx "$name" "$tree/lib/modules/load-order" && return
  file=$(find "$kernel_modules/kernel" -regex ".*/${name//[-_]/[-_]}\\.ko\\(\\.xz\\)?" -print -quit)
  if [[ -z $file ]]; then
    grep -q "/${name//[-_]/[-_]}\\.ko$" "$kernel_modules/modules.builtin" && return
    echo "make-initramfs.sh: kernel $release has no module $name" >&2
    exit 1
  fi
  ko=$tree/lib/modules/$name.ko
  case $file in
    *.xz) xz -dc "$file" >"$ko" ;;
    *) cp "$file" "$ko" ;;
  esac
  for dependency in $(tr '\0' '\n' <"$ko" | sed -n 's/^depends=//p' | head -n1 | tr , ' '); do
    add_module "$dependency"
  done
  echo "$name" >>"$tree/lib/modules/load-order"
}
for module in virtio_mmio 9pnet_virtio 9p evdev virtio_console; do add_module "$module"; done
cp "$modules/kitboard.ko" "$tree/lib/modules/"
for module in rotary_encoder_device rotary_encoder gpio_keys; do
  cp "$modules/$module.ko" "$tree/etc/"
done
# libgpiod's tools where the kernel comes with them (fetch-debian-packages.sh), with their own
# C library and loader, each behind a wrapper in /usr/bin.
gpiod=$kernel_cache/gpiod-root
if [[ -d $gpiod ]]; then
  mkdir -p "$tree"/opt/gpiod/{bin,lib} "$tree/usr/bin"
  libs=$gpiod/usr/lib/arm-linux-gnueabihf
  cp -a "$libs"/libgpiod.so.* "$libs/libc.so.6" "$libs/ld-linux-armhf.so.3" "$tree/opt/gpiod/lib/"
  for tool in "$gpiod"/usr/bin/gpio*; do
    cp "$tool" "$tree/opt/gpiod/bin/"
    printf '#!/bin/dash\nexec /opt/gpiod/lib/ld-linux-armhf.so.3 --library-path /opt/gpiod/lib /opt/gpiod/bin/%s "$@"\n' \
      "${tool##*/}" >"$tree/usr/bin/${tool##*/}"
    chmod 0755 "$tree/usr/bin/${tool##*/}"
  done
fi
install -m 0755 "$init" "$tree/init"
install -m 0755 "$(dirname "$0")/guest-board.sh" "$tree/bin/kernelboard"

(cd "$tree" && find . | LC_ALL=C sort | cpio --quiet -o -H newc -R 0:0 | gzip -1) >"$out/initrd.img"
"$(dirname "$0")/unpack-kernel.sh" "$vmlinuz" "$out/uImage"
rm -rf "$tree"

# The storage archive, for this machine's kernel. The init script loads the modules of
# storage/order in that order (the image has no modules.dep); nandsim, ubi and ubifs take
# parameters and are loaded by the tests that use raw NAND.
storage=$cache/storage-root
[[ $kernel_cache == "$cache" && -d $storage ]] || exit 0
mkdir -p "$tree"/{lib/modules/storage,lib/arm-linux-gnueabihf,usr/sbin}
ordered=(drivers/block/virtio_blk lib/crc16 fs/mbcache fs/jbd2/jbd2 crypto/crc32c_generic
  fs/ext4/ext4 fs/fat/fat fs/fat/vfat fs/nls/nls_cp437 fs/nls/nls_ascii drivers/md/dm-mod
  drivers/md/dm-log-writes drivers/md/dm-flakey crypto/deflate lib/zstd/zstd_compress crypto/zstd)
for module in "${ordered[@]}" drivers/mtd/nand/raw/nandsim drivers/mtd/ubi/ubi fs/ubifs/ubifs; do
  cp "$kernel_modules/kernel/$module.ko" "$tree/lib/modules/storage/"
done
printf '%s\n' "${ordered[@]##*/}" >"$tree/lib/modules/storage/order"
for dir in lib/arm-linux-gnueabihf usr/lib/arm-linux-gnueabihf; do
  [[ -d $storage/$dir ]] && cp -a "$storage/$dir"/*.so* "$tree/lib/arm-linux-gnueabihf/"
done
for tool in sbin/dmsetup usr/sbin/ubiattach usr/sbin/ubidetach usr/sbin/ubimkvol; do
  cp "$storage/$tool" "$tree/usr/sbin/"
done
(cd "$tree" && find . | LC_ALL=C sort | cpio --quiet -o -H newc -R 0:0 | gzip -1) >"$out/storage.img"
rm -rf "$tree"
