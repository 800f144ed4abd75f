#!/bin/bash
# SPDX-License-Identifier: MIT
# Makes the README's and the guide's picture of a factory session's trace: one kitctl call of
# several tarnel_factory operations and a key press on the simulated board with --trace-vcd,
# drawn by boards/tests/vcd_picture.py (which boardsim.trace holds against the VCD).
#   docs/make_trace_picture.sh NATIVE_BUILD_DIR   writes docs/images/factory-trace.{vcd,svg}
set -eu
build=$(realpath "${1:?usage: $0 NATIVE_BUILD_DIR}")
here=$(dirname "$(realpath "$0")")
"$build/boardsim/boardsim" --quiet --record-size 24 --trace-vcd "$here/images/factory-trace.vcd" \
  -- sh -c "$build/tools/kitctl/kitctl tarnel_factory pwmInit pwmLv3 pwmOn gpioInit gpio1On \
    gpio2On gpio1Off insModEncoder rmModEncoder pwmLv6 pwmOff >/dev/null 2>&1
    boardsim feed --key KEY_UP"
python3 "$here/../boards/tests/vcd_picture.py" "$here/images/factory-trace.vcd" \
  "$here/images/factory-trace.svg"
