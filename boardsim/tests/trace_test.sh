#!/bin/bash
# SPDX-License-Identifier: MIT
# A factory session's VCD trace on the simulated board, read back by the field's tools: a
# named board runs one kitctl call of several factory operations and a key press with
# --trace-vcd, while `trace --board` follows it from a second process. Both files are the
# same; sigrok-cli and GTKWave's vcd2fst read them without a word; the edges they show are the
# session's, in order. A trace into a file that cannot be written ends with 1 and the reason
# while the board runs on; an interrupted trace still writes what it followed.
#   trace_test.sh BOARDSIM KITCTL
set -u
boardsim=$1 kitctl=$2
name=trace-test-$$
here=${BASH_SOURCE%/*}
source "$here/../../testsupport/harness.sh"
edges=$here/../../boards/tests/vcd_edges.py

"$boardsim" --quiet --name "$name" --record-size 24 --trace-vcd "$work/whole.vcd" -- sh -c "
  i=0; while [ ! -e $work/go ] && [ \$i -lt 200 ]; do sleep 0.05; i=\$((i + 1)); done
  $kitctl tarnel_factory pwmInit pwmLv3 pwmOn gpioInit gpio1On gpio2On gpio1Off \
    insModEncoder rmModEncoder pwmOff >/dev/null
  boardsim feed --key KEY_UP
  boardsim feed 1 EV_REL REL_X -1
  touch $work/done
  i=0; while [ ! -e $work/finish ] && [ \$i -lt 200 ]; do sleep 0.05; i=\$((i + 1)); done" \
  2>"$work/board.err" &
board=$!
wait_for_board "$boardsim" "$board" "$name" || stop "the board did not answer"
"$boardsim" trace --board "$name" --vcd "$work/followed.vcd" 2>"$work/trace.err" &
tracer=$!
"$boardsim" trace --board "$name" --vcd "$work/interrupted.vcd" 2>"$work/interrupted.err" &
interrupted=$!
# Into a missing folder, and onto a device that takes no bytes: both end at once, the board
# runs on.
"$boardsim" trace --board "$name" --vcd "$work/missing/t.vcd" 2>"$work/missing.err"
status=$?
[[ $status == 1 && $(<"$work/missing.err") == "boardsim: $work/missing/t.vcd: No such file or directory" ]] ||
  fail "a trace into a missing folder: status $status, $(<"$work/missing.err")"
sleep 0.2
touch "$work/go"
for _ in $(seq 200); do [[ -e $work/done ]] && break; sleep 0.05; done
kill -INT "$interrupted"
wait "$interrupted" || fail "the interrupted trace ended with $?: $(<"$work/interrupted.err")"
timeout 10 "$boardsim" trace --board "$name" --vcd /dev/full 2>"$work/full.err" &
full=$!
sleep 0.3
touch "$work/finish"
wait "$board" || fail "the board's command failed: $(<"$work/board.err")"
wait "$tracer" || fail "the trace ended with $?: $(<"$work/trace.err")"
wait "$full"
status=$?
[[ $status == 1 && $(<"$work/full.err") == "boardsim: /dev/full: No space left on device" ]] ||
  fail "a trace that cannot be written: status $status, $(<"$work/full.err")"

cmp -s "$work/whole.vcd" "$work/followed.vcd" || fail "the followed trace differs from the whole run's"
for vcd in whole interrupted; do
  file=$work/$vcd.vcd
  sigrok-cli -I vcd -i "$file" -O vcd >"$work/$vcd.sigrok" 2>"$work/sigrok.err" &&
    [[ ! -s $work/sigrok.err ]] || fail "sigrok-cli on the $vcd trace: $(<"$work/sigrok.err")"
  vcd2fst "$file" "$work/$vcd.fst" >"$work/gtkwave.err" 2>&1 && [[ ! -s $work/gtkwave.err ]] &&
    fst2vcd "$work/$vcd.fst" >"$work/$vcd.gtkwave" 2>"$work/gtkwave.err" ||
    fail "GTKWave's vcd2fst on the $vcd trace: $(<"$work/gtkwave.err")"
done

# sigrok reads the wires (an unknown level as 0): the session's edges in order.
expected_wires='pwm1_exported 1
pwm1_enable 1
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
pwm1_enable 0
event2_KEY_UP 1
event2_KEY_UP 0'
got=$(python3 "$edges" "$work/whole.sigrok")
[[ $got == "$expected_wires" ]] || fail "the edges sigrok-cli read:
$got"
# GTKWave reads everything: the unknown levels and the PWM's numbers (ns) too.
expected_all='pwm1_exported 1
pwm1_enable 0
pwm1_inversed 0
pwm1_period 300000
pwm1_duty_cycle 120000
pwm1_period 400000
pwm1_duty_cycle 160000
pwm1_enable 1'
for line in 132 133 135 136 137 138 139; do
  expected_all+="
gpio${line}_value 0
gpio${line}_output 0
gpio${line}_output 1"
done
expected_all+='
gpio132_value 1
gpio133_value 1
gpio132_value 0
rotary_encoder_device 1
rotary_encoder 1
gpio_keys 1
gpio_keys 0
rotary_encoder 0
rotary_encoder_device 0
pwm1_enable 0
event2_KEY_UP 1
event2_KEY_UP 0
event1_REL_X -1'
got=$(python3 "$edges" "$work/whole.gtkwave")
[[ $got == "$expected_all" ]] || fail "the edges GTKWave read:
$got"
# Times in microseconds from the board's start: non-decreasing, and within the run.
python3 "$edges" "$work/whole.vcd" --times | awk '$1 < last || $1 > 60000000 { exit 1 } { last = $1 }' ||
  fail "the trace's times: $(python3 "$edges" "$work/whole.vcd" --times)"
# The picture the docs show is drawn from the trace: an edge for each of its edges, in order.
python3 "$here/../../boards/tests/vcd_picture.py" "$work/whole.vcd" "$work/whole.svg" ||
  fail "vcd_picture.py could not draw the trace"
drawn=$(sed -n 's|.*<title>\(.*\) at \([0-9]*\) us</title>.*|\2 \1|p' "$work/whole.svg" | sort)
[[ -n $drawn && $drawn == "$(python3 "$edges" "$work/whole.vcd" --times | sort)" ]] ||
  fail "the picture's edges: $drawn"
# The interrupted trace holds the session up to the key press at least.
got=$(python3 "$edges" "$work/interrupted.sigrok")
[[ $got == "$expected_wires" ]] || fail "the interrupted trace's edges:
$got"

# Inside the board a trace would end with COMMAND, before the stop line, its file empty: it
# is refused there, before any file is made.
"$boardsim" --quiet --record-size 24 -- "$boardsim" trace --vcd "$work/inside.vcd" 2>"$work/inside.err"
status=$?
[[ $status == 2 && ! -e $work/inside.vcd && $(<"$work/inside.err") == *"trace: give --board NAME"* ]] ||
  fail "a trace inside the board: status $status, $(<"$work/inside.err")"

# A trace that cannot be created stops the run before COMMAND: nothing runs.
"$boardsim" --quiet --record-size 24 --trace-vcd "$work/missing/t.vcd" -- touch "$work/ran" \
  2>"$work/start.err"
status=$?
[[ $status == 1 && ! -e $work/ran &&
  $(<"$work/start.err") == "boardsim: $work/missing/t.vcd: No such file or directory" ]] ||
  fail "--trace-vcd into a missing folder: status $status, $(<"$work/start.err")"
finish
