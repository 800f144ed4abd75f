#!/bin/sh
# SPDX-License-Identifier: MIT
# On the board: two manifest runs on the file system of vda while dm-log-writes records every
# write to vdb: one over an old manifest, then a fresh manifest. The run over the old manifest
# comes first, on the file system as it was made: a run before it would move vfat's allocator
# on past the old manifest's clusters, and the new lines would not be written into them. Each
# run stands between two marks; the file system is flushed before a run's first mark, since a
# mark is ordered only against writes already flushed. The manifests as the runs left them are
# copied to OUT_DIR (a folder shared with the host), the runs' output beside them.
#   board_recorded_runs.sh FSTYPE MANIFEST_RUN OUT_DIR
set -eu
fstype=$1 manifest_run=$2 out=$3
dmsetup create --noudevsync recorded --table "0 $(cat /sys/block/vda/size) log-writes /dev/vda /dev/vdb"
dmsetup mknodes
mkdir -p /mnt
mount -t "$fstype" /dev/mapper/recorded /mnt

for manifest in old fresh; do
  sync
  dmsetup message recorded 0 mark "$manifest-start"
  "$manifest_run" /mnt/tree "/mnt/$manifest.md5" >"$out/$manifest.stdout" 2>"$out/$manifest.stderr"
  dmsetup message recorded 0 mark "$manifest-return"
  cp "/mnt/$manifest.md5" "$out/$manifest.written"
done

umount /mnt
dmsetup message recorded 0 mark end
dmsetup remove --noudevsync recorded
