#!/bin/sh
# SPDX-License-Identifier: MIT
# On the board, in two boots around a power cut. "run": writes a manifest of the tree on vda
# (ext4) and the moment the call returns asks the host to cut the power. "check": mounts vda
# again, as a board does after the cut, and copies what the manifest holds to OUT_DIR.
#   board_power_cut.sh run MANIFEST_RUN OUT_DIR [PRELOAD]
#   board_power_cut.sh check OUT_DIR
set -eu
mkdir -p /mnt
mount -t ext4 /dev/vda /mnt
case $1 in
  run)
    manifest_run=$2 out=$3 preload=${4:-}
    LD_PRELOAD=$preload "$manifest_run" /mnt/tree /mnt/fresh.md5 >"$out/run.stdout" 2>"$out/run.stderr"
    : >/kernelboard/power-cut
    sleep 600 ;;
  check)
    out=$2
    if [ -e /mnt/fresh.md5 ]; then cp /mnt/fresh.md5 "$out/after-cut.md5"; fi
    (cd /mnt && md5sum -c fresh.md5 >"$out/md5sum-check" 2>&1) || true
    umount /mnt ;;
esac
