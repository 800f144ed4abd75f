#!/bin/bash
# SPDX-License-Identifier: MIT
# kernelboard: runs an armhf program on the emulated board (Debian's armhf kernel under
# qemu-system-arm with the board's module loaded) and exits with its status.
#   kernelboard.sh --image DIR --ble-peer PROGRAM [--kernel KERNEL] [--share DIR]...
#                  [--timeout SECONDS] [boardsim's options] -- COMMAND [ARGS...]
# --kernel boots another kernel the build prepared (5.10, 6.1, 6.12, each also -rt, 7.2): the image
# in DIR/KERNEL; without it, the image in DIR (the default kernel: Debian's armmp kernel of
# this machine's release, 6.1 on bookworm; not the kernel this machine runs).
# --dump prints the board module's hardware state on stderr when COMMAND has ended.
# --storage adds the storage modules and tools (loaded at boot); --disk IMG[,cache=MODE] gives
# the board a virtio disk, vda for the first, vdb for the next (MODE is qemu's, e.g.
# writethrough, so that no write the guest did not flush survives a cut). --power-cut cuts
# the board's power (kills qemu) the moment COMMAND creates /kernelboard/power-cut, and then
# relays the output so far and exits 0.
# COMMAND runs in the current folder, which must lie in a shared folder; its standard output
# and error are relayed as they come. A guest that does not finish in time is killed and the
# console's tail shown. Exit status 77 with "kernelboard: skipped: REASON" when the
# board cannot run here; 2 for a bad command line, refused before anything starts.
# --trace-vcd FILE writes the whole run's VCD trace into FILE when COMMAND has ended.
# --name NAME lets `kernelboard feed|record|watch|events|trace|env|dump|reset|exec --board NAME` (board-control.sh) reach
# the running board over its request channel; --help shows every option.
set -uo pipefail

skipped() {
  echo "kernelboard: skipped: $*" >&2
  exit 77
}
usage_error() {
  echo "kernelboard: $*" >&2
  echo "Try 'kernelboard --help'." >&2
  exit 2
}
here=$(dirname "$0")
. "$here/board-registry.sh"

image='' kernel='' peer='' timeout=300 tty_mode=pty dump=0 storage=0 power_cut=0
name='' trace_vcd=''
shares=() peer_args=() disks=()
while (($#)) && [[ $1 != -- ]]; do
  case $1 in
    --image | --ble-peer | --share | --timeout | --ble-reply | --ble-mac | --ble-bytes | \
      --ble-split-ms | --ble-drip-ms | --disk | --kernel | --trace-vcd)
      (($# >= 2)) && [[ $2 != -- ]] || usage_error "option $1 needs a value" ;;
  esac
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
    --trace-vcd) trace_vcd=$2; shift 2 ;;
    --storage) storage=1; shift ;;
    --disk) disks+=("$2"); shift 2 ;;
    --power-cut) power_cut=1; shift ;;
    --quiet) shift ;;  # the kernel prints nothing about refused writes anyway
    --name)
      (($# >= 2)) && [[ $2 != -- ]] || usage_error "option $1 needs a value"
      name=$2; shift 2 ;;
    -h | --help) cat "$here/kernelboard-help.txt"; exit 0 ;;
    # A named board's requests: the build's runner puts its own options first.
    feed | record | watch | events | trace | env | dump | reset | exec)
      exec "$here/board-control.sh" "${peer%/*}/kernelboard-request" "$@" ;;
    # The panel's server is a host program beside the request client; it makes its requests
    # through the same board-control.sh.
    panel)
      exec "${peer%/*}/kernelboard-panel" "$here/board-control.sh" "${peer%/*}/kernelboard-request" "$@" ;;
    *) usage_error "unknown option $1" ;;
  esac
done
[[ ${1:-} == -- ]] && shift
(($#)) || usage_error "no command given"
# Checked as text: bash arithmetic on it would run what it holds.
[[ $timeout =~ ^[0-9]{1,5}$ ]] && ((10#$timeout >= 1 && 10#$timeout <= 86400)) ||
  usage_error "--timeout '$timeout' is not 1 to 86400 seconds"
timeout=$((10#$timeout))
[[ -z $name ]] || valid_board_name "$name" ||
  usage_error "--name '$name' is not 1 to 64 letters, digits, '.', '_' or '-'"
for i in "${!shares[@]}"; do
  dir=${shares[i]}
  [[ -d $dir ]] || usage_error "--share '$dir' is not a folder"
  # The board splits its list of shared folders at blanks.
  [[ $dir != *[[:space:]]* ]] ||
    usage_error "--share '$dir': the board cannot share a folder whose path holds blanks"
  # The board mounts it at the same path: a relative one would land below the board's /.
  [[ $dir == /* ]] || shares[i]=$(cd -- "$dir" && pwd) ||
    usage_error "--share '$dir' cannot be entered"
done

for disk in "${disks[@]}"; do
  [[ -f ${disk%%,*} ]] || usage_error "--disk '${disk%%,*}' is not a file"
done

if [[ -n $kernel ]]; then
  [[ $kernel =~ ^[0-9]+\.[0-9]+(-rt)?$ ]] ||
    usage_error "--kernel takes a series such as 5.10, 6.12 or 6.12-rt, not '$kernel'"
  [[ -d $image/$kernel ]] ||
    skipped "no board image for kernel $kernel in $image (KIT_KERNELBOARD_KERNELS names the kernels the build prepares)"
  image=$image/$kernel
fi
[[ -f $image/unavailable ]] && skipped "$(cat "$image/unavailable")"
[[ -f $image/uImage && -f $image/initrd.img ]] || skipped "no board image in $image (build it first)"
command -v qemu-system-arm >/dev/null || skipped "qemu-system-arm is not installed"
[[ -x $peer ]] || skipped "the BLE peer $peer is missing (build the native preset first)"
# The whole run's trace: its file is created now, so that one that cannot be written is said
# before the board boots; the board hands over its stream when COMMAND has ended.
vcd=${peer%/*}/kernelboard-vcd
if [[ -n $trace_vcd ]]; then
  [[ -x $vcd ]] || skipped "the trace writer $vcd is missing (build the native preset first)"
  "$vcd" "$trace_vcd" </dev/null || exit 1
fi

remove_stale_run_folders
run=$(mktemp -d "${TMPDIR:-/tmp}/kernelboard.XXXXXX") || exit 1
qemu_pid='' peer_pid='' timer_pid='' relays=()
cleanup() {
  [[ -n $qemu_pid ]] && kill -KILL "$qemu_pid" 2>/dev/null && wait "$qemu_pid" 2>/dev/null
  [[ -n $peer_pid ]] && kill -TERM "$peer_pid" 2>/dev/null && wait "$peer_pid" 2>/dev/null
  [[ -n $timer_pid ]] && kill -TERM "$timer_pid" 2>/dev/null
  ((${#relays[@]})) && kill -TERM "${relays[@]}" 2>/dev/null
  rm -rf "$run"
  release_board
}
trap cleanup EXIT
# The helpers that may outlive a SIGKILL of this script for a moment must not hold the
# board's locks: its name and its run folder are free once the board has gone.
without_locks() {
  exec {run_lock}>&-
  [[ -z ${board_entry:-} ]] || exec {board_lock}>&-
  exec "$@"
}
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
hold_run_folder "$run" || { echo "kernelboard: $run: cannot lock the run folder" >&2; exit 1; }
if [[ -n $name ]]; then
  claim_board "$name" "$run" || exit 1
fi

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
  [[ -n $trace_vcd ]] && printf 'trace=1\n'
} >"$run/settings"
[[ -n $name ]] && echo 'agent=1' >>"$run/settings"
: >"$run/ble-received.log"
: >"$run/ble-sent.log"
: >"$run/stdout"
: >"$run/stderr"

# qemu separates an option's fields with commas; a comma in a value is written twice.
option_value() { printf '%s' "${1//,/,,}"; }
fsdevs=(-fsdev "local,id=kernelboard,path=$(option_value "$run"),security_model=none"
  -device virtio-9p-device,fsdev=kernelboard,mount_tag=kernelboard)
i=0
for dir in "${shares[@]}"; do
  fsdevs+=(-fsdev "local,id=share$i,path=$(option_value "$dir"),security_model=none"
    -device "virtio-9p-device,fsdev=share$i,mount_tag=share$i")
  i=$((i + 1))
done

initrd=$image/initrd.img
if ((storage)); then
  [[ -f $image/storage.img ]] || skipped "no storage archive in $image (build it first)"
  cat "$image/initrd.img" "$image/storage.img" >"$run/initrd.img"
  initrd=$run/initrd.img
fi
# The kernel names the virtio disks in the reverse order of the devices: the last is vda.
drives=()
for ((d = ${#disks[@]} - 1; d >= 0; d--)); do
  file=${disks[d]%%,*} options=''
  [[ ${disks[d]} == *,* ]] && options=,${disks[d]#*,}
  drives+=(-drive "file=$file,if=none,format=raw,id=disk$d$options"
    -device "virtio-blk-device,drive=disk$d")
done

# A named board's request channel (board-control.sh): virtio-serial ports, each a socket in
# the run folder, which only its owner may enter.
channel=()
if [[ -n $name ]]; then
  mkdir "$run/channel"
  channel=(-device virtio-serial-device)
  for ((slot = 0; slot < 4; slot++)); do
    channel+=(-chardev "socket,id=slot$slot,path=$(option_value "$run/channel/$slot"),server=on,wait=off"
      -device "virtserialport,chardev=slot$slot,name=kernelboard.$slot")
  done
fi

serial=(-chardev null,id=ttyS0)
if [[ $tty_mode == pty ]]; then
  setpriv --pdeathsig KILL "$peer" "$run/ble.sock" "$run/ble-received.log" "$run/ble-sent.log" \
    "${peer_args[@]}" &
  peer_pid=$!
  for _ in $(seq 100); do
    [[ -S $run/ble.sock ]] && break
    kill -0 "$peer_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [[ ! -S $run/ble.sock ]]; then
    # A bad --ble-* option: the peer has said which and exited 2, before qemu started.
    kill -0 "$peer_pid" 2>/dev/null || { wait "$peer_pid"; (($? == 2)) && exit 2; }
    echo "kernelboard: the BLE peer did not start" >&2
    exit 1
  fi
  serial+=(-chardev "socket,id=ttyS1,path=$(option_value "$run/ble.sock")")
else
  serial+=(-chardev null,id=ttyS1)
fi

# Both children die with this script, whatever kills it. The kernel's self-tests of its own
# cryptographic algorithms, which nothing on the board is about, would take most of a second
# of every boot under emulation: cryptomgr.notests leaves them out.
setpriv --pdeathsig KILL qemu-system-arm -M virt,highmem=off -cpu cortex-a15 -m 512 -smp 1 \
  -display none -monitor none -serial "file:$run/console" -no-reboot -nic none \
  -kernel "$image/uImage" -initrd "$initrd" "${drives[@]}" \
  -append "console=ttyAMA0 panic=-1 quiet cryptomgr.notests rdinit=/init" \
  "${serial[@]}" -device pci-serial-2x,chardev1=ttyS0,chardev2=ttyS1 \
  "${fsdevs[@]}" "${channel[@]}" </dev/null &
qemu_pid=$!

# The guest writes COMMAND's output straight through to the shared folder; relayed as it
# grows, and to its end once qemu has gone.
without_locks tail -q -c +1 -s 0.1 --pid="$qemu_pid" -f "$run/stdout" &
relays+=($!)
without_locks tail -q -c +1 -s 0.1 --pid="$qemu_pid" -f "$run/stderr" >&2 &
relays+=($!)

# The bound is a sleeping timer, not whole seconds of $SECONDS, which could cut it short by
# up to one.
without_locks sleep "$timeout" &
timer_pid=$!
hung=0 cut=0 poll=0.05
((power_cut)) && poll=0.01  # the cut must come before the guest's own writeback
while kill -0 "$qemu_pid" 2>/dev/null && kill -0 "$timer_pid" 2>/dev/null; do
  if ((power_cut)) && [[ -e $run/power-cut ]]; then
    kill -KILL "$qemu_pid"
    cut=1
    break
  fi
  sleep "$poll"
done
if ((!cut)) && kill -0 "$qemu_pid" 2>/dev/null; then
  hung=1
  kill -KILL "$qemu_pid"
fi
wait "$qemu_pid" 2>/dev/null
qemu_pid=''
kill -TERM "$timer_pid" 2>/dev/null
timer_pid=''
wait "${relays[@]}"
relays=()

if ((hung)); then
  echo "kernelboard: the board did not finish within $timeout s and was killed; console:" >&2
  tail -n 30 "$run/console" >&2
  exit 124
fi
((cut)) && exit 0
# A run whose trace is lost does not end as a success.
trace_failed=0
if [[ -n $trace_vcd ]]; then
  "$vcd" "$trace_vcd" <"$run/changes" || trace_failed=1
fi
if [[ ! -s $run/status ]]; then
  echo "kernelboard: the board stopped before the command ended; console:" >&2
  tail -n 30 "$run/console" >&2
  exit 125
fi
status=$(cat "$run/status")
((trace_failed && status == 0)) && exit 1
exit "$status"
