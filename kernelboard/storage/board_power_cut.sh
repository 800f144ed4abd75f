#!/bin/sh
# SPDX-License-Identifier: MIT
# On the board, in two boots around a power cut; vda and vdb hold ext4 with the tree.
# "run": writes a manifest of the tree on vdb with the flushes taken away (the control, with
# PRELOAD), then one on vda as shipped, and the moment that call returns asks the host to cut
# the power. "check": mounts both again, as a board does after the cut, and copies what their
# manifests hold to OUT_DIR (flushed.md5, unflushed.md5).
#   board_power_cut.sh run MANIFEST_RUN OUT_DIR PRELOAD
#   board_power_cut.sh check OUT_DIR
set -eu
mkdir -p /mnt/flushed /mnt/unflushed
mount -t ext4 /dev/vda /mnt/flushed
mount -t ext4 /dev/vdb /mnt/unflushed
case $1 in
  run)
    manifest_run=$2 out=$3 preload=$4
    LD_PRELOAD=$preload "$manifest_run" /mnt/unflushed/tree /mnt/unflushed/fresh.md5 \
      >"$out/unflushed.stdout" 2>"$out/unflushed.stderr"
    "$manifest_run" /mnt/flushed/tree /mnt/flushed/fresh.md5 >"$out/flushed.stdout" 2>"$out/flushed.stderr"
    : >/kernelboard/power-cut
    sleep 600 ;;
  check)
    out=$2
    for run in flushed unflushed; do
      if [ -e /mnt/$run/fresh.md5 ]; then cp /mnt/$run/fresh.md5 "$out/$run.md5"; fi
      umount /mnt/$run
    done ;;
esac
