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
source "$here/../../boards/tests/factory_trace.sh"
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
read_trace "$work/whole"
read_trace "$work/interrupted"

got=$(python3 "$edges" "$work/whole.sigrok")
[[ $got == "$(session_wires 1)" ]] || fail "the edges sigrok-cli read:
$got"
got=$(python3 "$edges" "$work/whole.gtkwave")
[[ $got == "$(session_all 1)" ]] || fail "the edges GTKWave read:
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
[[ $got == "$(session_wires 1)" ]] || fail "the interrupted trace's edges:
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
