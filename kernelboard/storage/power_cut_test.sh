#!/bin/bash
# SPDX-License-Identifier: MIT
# A real power cut: the board writes a manifest on ext4 on a disk that qemu writes through to
# the host (cache=writethrough: qemu's other modes keep writes the guest never flushed), says
# the moment the call has returned, and the host kills qemu at once; a second boot mounts the
# disk and reads the manifest, which must be whole and true, the file system clean. The same
# run with its flushes taken away (a preloaded shim, built for this test only) must lose its
# manifest at the cut: otherwise this test could not tell.
#   power_cut_test.sh KERNELBOARD MANIFEST_RUN NO_FLUSH_SHIM
set -uo pipefail
board=$1 manifest_run=$2 shim=$3
here=$(dirname "$(readlink -f "$0")")
. "$here/disk_images.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work
make_tree_and_stale_manifest "$work"
failures=0

# cut_and_check LABEL [PRELOAD]: prints what the manifest holds after the cut:
# "whole", "missing" or "N of M lines" and whether the file system is clean.
cut_and_check() {
  local label=$1 preload=${2:-} out=$work/$1
  mkdir -p "$out"
  make_image ext4 "$out/disk.img" "$work/tree" "$work/old.md5" || return 1
  "$board" --no-ttyS1 --storage --power-cut --disk "$out/disk.img,cache=writethrough" --share "$work" \
    -- sh "$here/board_power_cut.sh" run "$manifest_run" "$out" $preload >"$out/board.out" 2>&1
  local status=$?
  if ((status == 77)); then cat "$out/board.out"; exit 77; fi
  [[ -e $out/run.stdout ]] || { echo "$label: the run did not start: $(cat "$out/board.out")"; return 1; }
  "$board" --no-ttyS1 --storage --disk "$out/disk.img,cache=writethrough" --share "$work" \
    -- sh "$here/board_power_cut.sh" check "$out" >>"$out/board.out" 2>&1 ||
    { echo "$label: the second boot failed: $(cat "$out/board.out")"; return 1; }
  local clean=clean
  e2fsck -fn "$out/disk.img" >/dev/null 2>&1 || clean=unclean
  if [[ ! -e $out/after-cut.md5 ]]; then
    echo "missing $clean"
  elif [[ $(LC_ALL=C sort "$out/after-cut.md5") == "$(LC_ALL=C sort "$work/truth")" ]] &&
    ! grep -qv ': OK$' "$out/md5sum-check"; then
    echo "whole $clean"
  else
    echo "$(grep -c ': OK$' "$out/md5sum-check") of $(wc -l <"$work/truth") lines $clean"
  fi
}

started=$SECONDS
durable=$(cut_and_check flushed) || { echo "FAIL: $durable"; exit 1; }
echo "power cut after return: the manifest is $durable ($((SECONDS - started))s)"
[[ $durable == "whole clean" ]] || { echo "FAIL: the cut lost part of a returned manifest"; failures=1; }

started=$SECONDS
control=$(cut_and_check unflushed "$shim") || { echo "FAIL: $control"; exit 1; }
echo "control, the same run without its flushes: the manifest is $control ($((SECONDS - started))s)"
[[ $control == whole* ]] && { echo "FAIL: the test cannot tell a lost manifest: it passed without the flushes"; failures=1; }
((failures == 0)) && echo "the returned manifest survives the cut, and the check catches a run without flushes"
exit $failures
