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
sigrok-cli -I vcd -i whole.vcd -O vcd >whole.sigrok 2>sigrok.err && [[ ! -s sigrok.err ]] ||
  fail "sigrok-cli: $(<sigrok.err)"
vcd2fst whole.vcd whole.fst >gtkwave.err 2>&1 && [[ ! -s gtkwave.err ]] &&
  fst2vcd whole.fst >whole.gtkwave 2>gtkwave.err || fail "GTKWave's vcd2fst: $(<gtkwave.err)"

# sigrok reads the wires (an unknown level as 0): the session's edges in order.
expected_wires='pwm3_exported 1
pwm3_enable 1
gpio132_output 1
gpio133_output 1
gpio135_output 1
gpio136_output 1
gpio137_output 1
gpio138_output 1
gpio139_output 1
gpio132_value 1
gpio133_value 1
gpio132_value 0
rotary_encoder_device 1
rotary_encoder 1
gpio_keys 1
gpio_keys 0
rotary_encoder 0
rotary_encoder_device 0
pwm3_enable 0
event2_KEY_UP 1
event2_KEY_UP 0'
got=$(python3 "$edges" whole.sigrok)
[[ $got == "$expected_wires" ]] || fail "the edges sigrok-cli read:
$got"
# GTKWave reads everything: the unknown levels and the PWM's numbers (ns) too.
expected_all='pwm3_exported 1
pwm3_enable 0
pwm3_inversed 0
pwm3_period 300000
pwm3_duty_cycle 120000
pwm3_period 400000
pwm3_duty_cycle 160000
pwm3_enable 1'
for line in 132 133 135 136 137 138 139; do
  expected_all+="
gpio${line}_value 0
gpio${line}_output 0
gpio${line}_output 1"
done
expected_all+="
$(sed -n '/^gpio132_value 1$/,$p' <<<"$expected_wires")
event1_REL_X -1"
got=$(python3 "$edges" whole.gtkwave)
[[ $got == "$expected_all" ]] || fail "the edges GTKWave read:
$got"
finish
