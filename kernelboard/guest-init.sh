#!/bin/dash
# SPDX-License-Identifier: MIT
# The emulated board's first process: mounts the kernel's file systems and the host's shared
# folders, loads the board's modules, runs the command the host asked for with its output
# in the shared folder, records its exit status there and powers the board off.
busybox=/bin/busybox
$busybox mkdir -p /proc /sys /dev /tmp /run /usr/bin /usr/sbin /sbin
$busybox mount -t proc proc /proc
$busybox mount -t sysfs sysfs /sys
$busybox mount -t devtmpfs devtmpfs /dev
$busybox mount -t debugfs debugfs /sys/kernel/debug
$busybox mount -t tmpfs tmpfs /tmp
$busybox mount -t tmpfs tmpfs /run
$busybox --install -s
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

fail() {
  echo "kernelboard guest: $*" >&2
  poweroff -f
}

for module in $(cat /lib/modules/load-order) kitboard; do
  insmod /lib/modules/$module.ko || fail "cannot load $module"
done
# The storage modules, on the boards that carry them.
if [ -f /lib/modules/storage/order ]; then
  for module in $(cat /lib/modules/storage/order); do
    insmod /lib/modules/storage/$module.ko || fail "cannot load $module"
  done
fi

mkdir -p /kernelboard
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=none kernelboard /kernelboard ||
  fail "cannot mount the host's run folder"
. /kernelboard/settings

# Folders of the host's tree, at the same paths as on the host: split at blanks, never
# expanded as patterns.
set -f
i=0
for path in $shared_paths; do
  mkdir -p "$path"
  mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=none "share$i" "$path" ||
    fail "cannot mount $path"
  i=$((i + 1))
done
set +f

# The same logs as on the simulated board: the shell shim records every "sh -c" line; the
# host's BLE peer writes what it received and sent into the shared folder.
mkdir -p /run/boardsim/bin
ln -s /bin/dash /run/boardsim/bin/real-sh
: >/run/boardsim/shell-commands.log
ln -s /kernelboard/ble-received.log /run/boardsim/ble-received.log
ln -s /kernelboard/ble-sent.log /run/boardsim/ble-sent.log
echo $$ >/run/boardsim/ready

# A named board answers the host's requests on its request channel:
# kernelboard feed|watch|env|dump|reset|exec --board NAME.
if [ "${agent:-0}" = 1 ]; then
  kernelboard-agent </dev/null &
fi

case $tty_mode in
  none) rm -f /dev/ttyS1 ;;
  file) rm -f /dev/ttyS1 && : >/dev/ttyS1 ;;
esac

cd "$workdir" || fail "cannot enter $workdir"
sh /kernelboard/command >/kernelboard/stdout 2>/kernelboard/stderr
status=$?
[ "$dump" = 1 ] && cat /sys/kernel/debug/kitboard/state >>/kernelboard/stderr
# The whole run's change stream, for the host's trace (kernelboard --trace-vcd).
[ "${trace:-0}" = 1 ] && cat /sys/kernel/debug/kitboard/changes >/kernelboard/changes
echo $status >/kernelboard/status
sync
poweroff -f
