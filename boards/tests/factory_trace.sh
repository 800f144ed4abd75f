# SPDX-License-Identifier: MIT
# What the trace tests of both boards (boardsim/tests/trace_test.sh and
# kernelboard/tests/trace_test.sh) expect of their factory session's VCD trace, written by hand:
# pwmInit pwmLv3 pwmOn gpioInit gpio1On gpio2On gpio1Off insModEncoder rmModEncoder pwmOff, then
# a press of KEY_UP and an encoder step back. Sourced after testsupport/harness.sh.

# read_trace STEM: STEM.vcd as sigrok-cli reads it (STEM.sigrok) and as GTKWave does (STEM.gtkwave,
# through vcd2fst and fst2vcd); either saying a word about the file fails the test.
read_trace() {
  sigrok-cli -I vcd -i "$1.vcd" -O vcd >"$1.sigrok" 2>"$1.err" && [[ ! -s $1.err ]] ||
    fail "sigrok-cli on $1.vcd: $(<"$1.err")"
  vcd2fst "$1.vcd" "$1.fst" >"$1.err" 2>&1 && [[ ! -s $1.err ]] &&
    fst2vcd "$1.fst" >"$1.gtkwave" 2>"$1.err" || fail "GTKWave's vcd2fst on $1.vcd: $(<"$1.err")"
}

# session_wires CHANNEL: the edges sigrok reads (the wires, an unknown level as 0), in order,
# with the board's PWM channel.
session_wires() {
  echo "pwm$1_exported 1
pwm$1_enable 1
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
pwm$1_enable 0
event2_KEY_UP 1
event2_KEY_UP 0"
}

# session_all CHANNEL: the edges GTKWave reads, the unknown levels and the PWM's numbers (ns)
# too: the setup first, then the wires from the first line driven high, and the encoder.
session_all() {
  echo "pwm$1_exported 1
pwm$1_enable 0
pwm$1_inversed 0
pwm$1_period 300000
pwm$1_duty_cycle 120000
pwm$1_period 400000
pwm$1_duty_cycle 160000
pwm$1_enable 1"
  for line in 132 133 135 136 137 138 139; do
    echo "gpio${line}_value 0
gpio${line}_output 0
gpio${line}_output 1"
  done
  session_wires "$1" | sed -n '/^gpio132_value 1$/,$p'
  echo "event1_REL_X -1"
}
