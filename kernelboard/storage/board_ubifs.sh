#!/bin/sh
# SPDX-License-Identifier: MIT
# On the board: manifest runs on UBIFS on simulated raw NAND (nandsim, 16 MiB, 2 KiB pages),
# each ended by a power cut, after which UBI and UBIFS attach again and recover, as they do
# at the next boot. nandsim keeps the flash in memory, so it stays loaded across the cut.
#   returned  a fresh manifest; the moment the call returns the flash is copied as it stands,
#             and that copy is what the board boots from
#   mid_run   a manifest over the stale old.md5; UBI's own power-cut emulation
#             (tst_emulate_power_cut) turns the flash read-only at the fourth new
#             eraseblock the run maps, while it writes its lines
# Leaves OUT_DIR/CASE.md5 (the manifest after recovery, when there is one), CASE.stdout,
# CASE.stderr and CASE.cut (the kernel's words about the cut).
#   board_ubifs.sh OUT_DIR TREE OLD_MANIFEST MANIFEST_RUN
set -eu
out=$1 tree=$2 old=$3 manifest_run=$4
modules=/lib/modules/storage
ubi_debug=/sys/kernel/debug/ubi/ubi0
mkdir -p /mnt

# A fresh, erased flash.
flash() {
  insmod $modules/nandsim.ko first_id_byte=0xec second_id_byte=0xa1 third_id_byte=0x00 \
    fourth_id_byte=0x15 overridesize=7
}

attach() {
  insmod $modules/ubi.ko mtd=0
  insmod $modules/ubifs.ko
  [ -e /dev/ubi0_0 ] || ubimkvol /dev/ubi0 -N data -m >/dev/null
  mount -t ubifs ubi0:data /mnt
}
detach() {
  umount /mnt
  rmmod ubifs
  rmmod ubi
}

flash
attach
cp -r "$tree" /mnt/tree
cp "$old" /mnt/old.md5
sync

# After return: the flash as it stands is all a board would find after the cut.
"$manifest_run" /mnt/tree /mnt/fresh.md5 >"$out/returned.stdout" 2>"$out/returned.stderr"
dd if=/dev/mtd0 of=/tmp/flash bs=128k 2>/dev/null
detach
rmmod nandsim
flash
dd if=/tmp/flash of=/dev/mtd0 bs=2048 2>/dev/null
rm /tmp/flash
echo "flash copied at return and written back" >"$out/returned.cut"
attach
[ -e /mnt/fresh.md5 ] && cp /mnt/fresh.md5 "$out/returned.md5"

# Mid-run: UBI counts the eraseblocks it maps and cuts at the fourth.
echo 3 >$ubi_debug/tst_emulate_power_cut_min
echo 3 >$ubi_debug/tst_emulate_power_cut_max
echo 2 >$ubi_debug/tst_emulate_power_cut
"$manifest_run" /mnt/tree /mnt/old.md5 >"$out/mid_run.stdout" 2>"$out/mid_run.stderr"
dmesg | grep -i 'power cut' >"$out/mid_run.cut" || true
echo 0 >$ubi_debug/tst_emulate_power_cut
umount /mnt 2>/dev/null || umount -l /mnt
rmmod ubifs
rmmod ubi
attach
[ -e /mnt/old.md5 ] && cp /mnt/old.md5 "$out/mid_run.md5"
umount /mnt
