#!/bin/bash
# SPDX-License-Identifier: MIT
# A real power cut: the board writes a manifest on ext4 on a disk that qemu writes through to
# the host (cache=writethrough: qemu's other modes keep writes the guest never flushed), says
# the moment the call has returned, and the host kills qemu at once; a second boot mounts the
# disk and reads the manifest, which must be whole and true, the file system clean. In the
# same boots, on a second disk written just before, the same run with its flushes taken away
# (a preloaded shim, built for this test only) must have lost its manifest: otherwise this
# test could not tell.
#   power_cut_test.sh KERNELBOARD MANIFEST_RUN NO_FLUSH_SHIM
set -uo pipefail
board=$1 manifest_run=$2 shim=$3
here=$(dirname "$(readlink -f "$0")")
. "$here/disk_images.sh"

source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
export TMPDIR=$work
make_tree_and_stale_manifest "$work"
disks=()
for run in flushed unflushed; do
  make_image ext4 "$work/$run.img" "$work/tree" || { echo "cannot make the images"; exit 1; }
  disks+=(--disk "$work/$run.img,cache=writethrough")
done

started=$SECONDS
"$board" --no-ttyS1 --storage --power-cut "${disks[@]}" --share "$work" \
  -- sh "$here/board_power_cut.sh" run "$manifest_run" "$work" "$shim" >"$work/board.out" 2>&1
status=$?
if ((status == 77)); then cat "$work/board.out"; exit 77; fi
[[ -e $work/flushed.stdout ]] || { echo "FAIL: the runs did not happen: $(cat "$work/board.out")"; exit 1; }
"$board" --no-ttyS1 --storage "${disks[@]}" --share "$work" \
  -- sh "$here/board_power_cut.sh" check "$work" >>"$work/board.out" 2>&1 ||
  { echo "FAIL: the second boot failed: $(cat "$work/board.out")"; exit 1; }
echo "two boots and the cut: $((SECONDS - started))s"

# What a manifest holds after the cut: "whole", "missing" or "N of M true lines", and
# whether its file system is clean.
after_cut() {
  local run=$1 clean=clean
  e2fsck -fn "$work/$run.img" >/dev/null 2>&1 || clean=unclean
  if [[ ! -e $work/$run.md5 ]]; then
    echo "missing, $clean"
  elif [[ $(LC_ALL=C sort "$work/$run.md5") == "$(LC_ALL=C sort "$work/truth")" ]]; then
    echo "whole, $clean"
  else
    echo "$(LC_ALL=C grep -cxF -f "$work/truth" "$work/$run.md5") of $(wc -l <"$work/truth") true lines, $clean"
  fi
}
flushed=$(after_cut flushed) unflushed=$(after_cut unflushed)
echo "power cut after return: the manifest is $flushed"
echo "control, the same run without its flushes: the manifest is $unflushed"
[[ $flushed == "whole, clean" ]] || fail "the cut lost part of a returned manifest"
[[ $unflushed == whole* ]] && fail "the test cannot tell a lost manifest: it passed without the flushes"
finish "the returned manifest survives the cut, and the check catches a run without flushes"
