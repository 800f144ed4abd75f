#!/bin/bash
# SPDX-License-Identifier: MIT
# kernelboard: runs an armhf program on the emulated board (Debian's armhf kernel under
# qemu-system-arm with the board's module loaded) and exits with its status.
#   kernelboard.sh --image DIR --ble-peer PROGRAM [--kernel KERNEL] [--share DIR]...
#                  [--timeout SECONDS] [boardsim's options] -- COMMAND [ARGS...]
# --kernel boots another kernel the build prepared (5.10, 6.1, 6.12, each also -rt): the image
# in DIR/KERNEL; without it, the image in DIR (this machine's own kernel).
# --dump prints the board module's hardware state on stderr when COMMAND has ended.
# COMMAND runs in the current folder, which must lie in a shared folder; its standard output
# and error are relayed when it has ended. A guest that does not finish in time is killed
# and the console's tail shown. Exit status 77 with "kernelboard: skipped: REASON" when the
# board cannot run here.
set -uo pipefail

skipped() {
  echo "kernelboard: skipped: $*" >&2
  exit 77
}

image='' kernel='' peer='' timeout=300 tty_mode=pty dump=0
shares=() peer_args=()
while (($#)) && [[ $1 != -- ]]; do
  case $1 in
    --image) image=$2; shift 2 ;;
    --ble-peer) peer=$2; shift 2 ;;
    --kernel) kernel=$2; shift 2 ;;
    --share) shares+=("$2"); shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --no-ttyS1) tty_mode=none; shift ;;
    --ttyS1-file) tty_mode=file; shift ;;
    --ble-reply | --ble-mac | --ble-bytes | --ble-split-ms | --ble-drip-ms) peer_args+=("$1" "$2"); shift 2 ;;
    --dump) dump=1; shift ;;
    --quiet) shift ;;  # the kernel prints nothing about refused writes anyway
    *) echo "kernelboard: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ ${1:-} == -- ]] && shift
(($#)) || { echo "kernelboard: no command given" >&2; exit 2; }

if [[ -n $kernel ]]; then
  [[ $kernel =~ ^[0-9]+\.[0-9]+(-rt)?$ ]] ||
    { echo "kernelboard: --kernel takes a series such as 5.10, 6.12 or 6.12-rt, not '$kernel'" >&2; exit 2; }
  [[ -d $image/$kernel ]] ||
    skipped "no board image for kernel $kernel in $image (KIT_KERNELBOARD_KERNELS names the kernels the build prepares)"
  image=$image/$kernel
fi
[[ -f $image/unavailable ]] && skipped "$(cat "$image/unavailable")"
[[ -f $image/vmlinuz && -f $image/initrd.img ]] || skipped "no board image in $image (build it first)"
command -v qemu-system-arm >/dev/null || skipped "qemu-system-arm is not installed"
[[ -x $peer ]] || skipped "the BLE peer $peer is missing (build the native preset first)"

run=$(mktemp -d "${TMPDIR:-/tmp}/kernelboard.XXXXXX")
qemu_pid='' peer_pid=''
cleanup() {
  [[ -n $qemu_pid ]] && kill -KILL "$qemu_pid" 2>/dev/null && wait "$qemu_pid" 2>/dev/null
  [[ -n $peer_pid ]] && kill -TERM "$peer_pid" 2>/dev/null && wait "$peer_pid" 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# The guest's dash reads these files: single quotes, each ' written as '\''.
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
{
  printf 'exec'
  for word in "$@"; do printf ' %s' "$(quote "$word")"; done
  printf '\n'
} >"$run/command"
{
  printf 'workdir=%s\n' "$(quote "$PWD")"
  printf 'tty_mode=%s\n' "$tty_mode"
  printf 'dump=%s\n' "$dump"
  printf 'shared_paths=%s\n' "$(quote "${shares[*]}")"
} >"$run/settings"
: >"$run/ble-received.log"
: >"$run/ble-sent.log"

fsdevs=(-fsdev "local,id=kernelboard,path=$run,security_model=none"
  -device virtio-9p-device,fsdev=kernelboard,mount_tag=kernelboard)
i=0
for dir in "${shares[@]}"; do
  fsdevs+=(-fsdev "local,id=share$i,path=$dir,security_model=none"
    -device "virtio-9p-device,fsdev=share$i,mount_tag=share$i")
  i=$((i + 1))
done

serial=(-chardev null,id=ttyS0)
if [[ $tty_mode == pty ]]; then
  setpriv --pdeathsig KILL "$peer" "$run/ble.sock" "$run/ble-received.log" "$run/ble-sent.log" \
    "${peer_args[@]}" &
  peer_pid=$!
  for _ in $(seq 100); do [[ -S $run/ble.sock ]] && break; sleep 0.05; done
  [[ -S $run/ble.sock ]] || { echo "kernelboard: the BLE peer did not start" >&2; exit 1; }
  serial+=(-chardev "socket,id=ttyS1,path=$run/ble.sock")
else
  serial+=(-chardev null,id=ttyS1)
fi

# Both children die with this script, whatever kills it.
setpriv --pdeathsig KILL qemu-system-arm -M virt,highmem=off -cpu cortex-a15 -m 512 -smp 1 \
  -display none -monitor none -serial "file:$run/console" -no-reboot -nic none \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "console=ttyAMA0 panic=-1 quiet rdinit=/init" \
  "${serial[@]}" -device pci-serial-2x,chardev1=ttyS0,chardev2=ttyS1 \
  "${fsdevs[@]}" </dev/null &
qemu_pid=$!

deadline=$((SECONDS + timeout))
while kill -0 "$qemu_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
hung=0
if kill -0 "$qemu_pid" 2>/dev/null; then
  hung=1
  kill -KILL "$qemu_pid"
fi
wait "$qemu_pid" 2>/dev/null
qemu_pid=''

[[ -f $run/stdout ]] && cat "$run/stdout"
[[ -f $run/stderr ]] && cat "$run/stderr" >&2
if ((hung)); then
  echo "kernelboard: the board did not finish within $timeout s and was killed; console:" >&2
  tail -n 30 "$run/console" >&2
  exit 124
fi
if [[ ! -s $run/status ]]; then
  echo "kernelboard: the board stopped before the command ended; console:" >&2
  tail -n 30 "$run/console" >&2
  exit 125
fi
exit "$(cat "$run/status")"
