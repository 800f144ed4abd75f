#!/bin/bash
# SPDX-License-Identifier: MIT
# A factory session's VCD trace on the emulated board, as on the simulated one: a named board
# runs one kitctl call of several vosken_factory operations and a key press with --trace-vcd,
# while `kernelboard trace --board` follows it from the host. Both files are the same,
# sigrok-cli and GTKWave's vcd2fst read them without a word, and the edges they show are the
# session's in order. A trace into a missing folder ends with 1 and the reason and the board
# runs on. One boot.
#   trace_test.sh KERNELBOARD WORK_PARENT LIBDIR KITCTL
set -uo pipefail
board=$1 work_parent=$2 libdir=$3 kitctl=$4
name=trace-test-$$
here=$(dirname "$(realpath "$0")")
source "$here/../../testsupport/harness.sh"
source "$here/../../boards/tests/factory_trace.sh"
edges=$here/../../boards/tests/vcd_edges.py
cd "$work" || exit 1

"$board" --name "$name" --timeout 300 --trace-vcd whole.vcd -- sh -c "
  i=0; while [ ! -e go ] && [ \$i -lt 600 ]; do sleep 0.1; i=\$((i + 1)); done
  $kitctl --libdir $libdir vosken_factory pwmInit pwmLv3 pwmOn gpioInit gpio1On gpio2On \
    gpio1Off insModEncoder rmModEncoder pwmOff >/dev/null
  kernelboard feed --key KEY_UP
  kernelboard feed 1 EV_REL REL_X -1
  touch done" >board.out 2>board.err &
runner=$!
wait_for_kernel_board "$board" "$runner" "$name"
"$board" trace --board "$name" --vcd followed.vcd 2>trace.err &
tracer=$!
"$board" trace --board "$name" --vcd missing/t.vcd 2>missing.err
status=$?
[[ $status == 1 && $(<missing.err) == "kernelboard: missing/t.vcd: No such file or directory" ]] ||
  fail "a trace into a missing folder: status $status, $(<missing.err)"
sleep 1
touch go
wait "$runner" || fail "the board's command failed: $(<board.err)"
wait "$tracer" || fail "the trace ended with $?: $(<trace.err)"

cmp -s whole.vcd followed.vcd || fail "the followed trace differs from the whole run's"
read_trace whole
got=$(python3 "$edges" whole.sigrok)
[[ $got == "$(session_wires 3)" ]] || fail "the edges sigrok-cli read:
$got"
got=$(python3 "$edges" whole.gtkwave)
[[ $got == "$(session_all 3)" ]] || fail "the edges GTKWave read:
$got"
finish
