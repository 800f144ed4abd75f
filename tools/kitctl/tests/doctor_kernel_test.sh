#!/bin/bash
# SPDX-License-Identifier: MIT
# kitctl doctor on the emulated board (a real kernel): makes a copy of one of the board's
# modules that claims another kernel, then boots the board once to run doctor_kernel_guest.sh.
#   doctor_kernel_test.sh KERNELBOARD MODULE WORK_PARENT LIBDIR KITCTL BOARDS
# MODULE is the build's rotary_encoder.ko; WORK_PARENT a folder the board shares with this
# machine, where the copy is kept while the board runs; BOARDS the board table's names, joined
# by commas.
set -uo pipefail
board=$1 module=$2 work_parent=$3 libdir=$4 kitctl=$5 boards=$6
source "${BASH_SOURCE%/*}/../../../testsupport/harness.sh"

# Without the board's modules the board cannot run here either: its runner says why.
if [[ ! -f $module ]]; then
  "$board" -- true
  (($? == 77)) && exit 77
  echo "FAIL: the board runs, but $module was not built"
  exit 1
fi

# The vermagic's release, replaced in place: same length, so the ELF file stays whole.
python3 - "$module" "$work/other.ko" <<'PYTHON' || { echo "FAIL: cannot make a module for another kernel"; exit 1; }
import sys
image = open(sys.argv[1], "rb").read()
start = image.index(b"vermagic=") + len(b"vermagic=")
end = image.index(b" ", start)
open(sys.argv[2], "wb").write(image[:start] + b"0.0.0-other".ljust(end - start, b"x") + image[end:])
PYTHON

"$board" -- sh "$(dirname "$(realpath "$0")")/doctor_kernel_guest.sh" "$libdir" "$work/other.ko" "$kitctl" "$boards"
