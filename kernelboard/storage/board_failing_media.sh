#!/bin/sh
# SPDX-License-Identifier: MIT
# On the board: manifest runs on media that fail, each on a disk of its own (vda, vdb, … in
# the order of the cases), once through the library (MANIFEST_RUN) and once through
# `kitctl digest` (KITCTL). Each disk holds an ext4 file system with a stale old.md5 and is
# used through device mapper, so that the medium can start to fail in the middle of a run:
#   error_writes  every write fails from the manifest's first line on (dm-flakey)
#   drop_writes   every write is silently dropped from the manifest's first line on (dm-flakey)
#   full          the file system has room for about two lines
#   read_only     the file system is remounted read-only before the run (over old.md5)
# For each case and tool it leaves in OUT_DIR: CASE.TOOL.stdout, .stderr, .status and .live
# (what the file shows on the board afterwards). The tree is copied from TREE to /tmp/tree.
# A healthy medium is a case too ("healthy", over old.md5).
#   board_failing_media.sh OUT_DIR TREE MANIFEST_RUN KITCTL KITCTL_LIBDIR CASE...
set -u
out=$1 manifest_run=$3 kitctl=$4
export KITCTL_LIBDIR=$5
cp -r "$2" /tmp/tree
shift 5
mkdir -p /mnt

# The device-mapper table of disk $1 working ("linear") or failing as $2.
table() {
  size=$(cat "/sys/block/$1/size")
  case $2 in
    linear) echo "0 $size linear /dev/$1 0" ;;
    *) echo "0 $size flakey /dev/$1 0 0 1 1 $2" ;;
  esac
}

# A medium that starts to fail mid-run: the table is swapped once the run has made the
# manifest, before its walk ends and its first line goes out (without freezing the file
# system, as a failing card gives no notice). The run is held still meanwhile, so that it
# cannot end before the medium fails, however the board's timing falls.
fail_when_written() {
  manifest=$1 disk=$2 mode=$3
  while [ ! -e "$manifest" ] && kill -0 $run 2>/dev/null; do :; done
  kill -STOP $run 2>/dev/null
  dmsetup suspend --noudevsync --nolockfs "$disk"
  dmsetup load "$disk" --table "$(table "$disk" "$mode")"
  dmsetup resume --noudevsync "$disk"
  kill -CONT $run 2>/dev/null
}

disk_letter=a
for case; do
  for tool in library kitctl; do
    disk=vd$disk_letter
    disk_letter=$(echo "$disk_letter" | tr a-y b-z)
    dmsetup create --noudevsync "$disk" --table "$(table "$disk" linear)"
    dmsetup mknodes
    mount -t ext4 "/dev/mapper/$disk" /mnt
    manifest=/mnt/old.md5
    case $case in
      healthy) ;;
      error_writes | drop_writes) manifest=/mnt/new.md5 ;;
      full)
        manifest=/mnt/new.md5
        head -c 2048 /dev/zero >/mnt/room
        dd if=/dev/zero of=/mnt/filler bs=1024 2>/dev/null
        rm /mnt/room
        sync ;;
      read_only) mount -o remount,ro /mnt ;;
    esac
    name=$out/$case.$tool
    echo "$case, $tool: running" >>"$out/progress"
    program=$manifest_run
    [ "$tool" = kitctl ] && program="$kitctl digest"
    $program /tmp/tree "$manifest" >"$name.stdout" 2>"$name.stderr" &
    run=$!
    case $case in
      error_writes | drop_writes) fail_when_written "$manifest" "$disk" "$case" ;;
    esac
    wait $run
    echo $? >"$name.status"
    echo "$case, $tool: exit $(cat "$name.status")" >>"$out/progress"
    if [ -e "$manifest" ]; then cp "$manifest" "$name.live"; fi
    umount /mnt 2>/dev/null || umount -l /mnt
    dmsetup remove --noudevsync "$disk" 2>/dev/null
  done
done
