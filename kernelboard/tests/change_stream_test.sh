#!/bin/bash
# SPDX-License-Identifier: MIT
# The emulated board's change stream, as the simulated board's: a named board's command makes
# one change of each kind its module sees; `events --board` prints them in order with times
# that never go back, a refused lcdbl write with its answer, a value that tries to forge a line
# kept in its field, and the reset; a follower started before the changes saw the same lines,
# and ends once the board has stopped.
#   change_stream_test.sh KERNELBOARD
set -uo pipefail
board=$1
name=change-stream-test-$$
source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
cd "$work" || exit 1

"$board" --share . --name "$name" --timeout 300 -- sh -c '
  i=0; while [ ! -e go ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
  echo 5 > /sys/class/gpio/export
  echo high > /sys/class/gpio/gpio5/direction
  echo 1 > /sys/class/pwm/pwmchip0/export
  echo 1000 > /sys/class/pwm/pwmchip0/pwm1/period
  echo 500 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle
  printf "3\n9 stop status=0\n" > /sys/class/disp/disp/attr/lcdbl 2>/dev/null
  echo 3 > /sys/class/disp/disp/attr/lcdbl
  insmod /etc/gpio_keys.ko && rmmod gpio_keys
  kernelboard feed 2 EV_KEY KEY_UP 1
  touch done
  i=0; while [ ! -e finish ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done' \
  >"$work/board.out" 2>"$work/board.err" &
runner=$!
wait_for_kernel_board "$board" "$runner" "$name"
"$board" events --board "$name" --follow >"$work/followed" 2>"$work/follow.err" &
follower=$!
sleep 1
touch go
for _ in $(seq 600); do [[ -e done ]] && break; sleep 0.1; done
"$board" reset --board "$name" || fail "reset --board failed"
"$board" events --board "$name" >"$work/all" 2>"$work/events.err" || fail "events: $(<"$work/events.err")"
touch finish
wait "$runner" || fail "the board's command failed: $(<"$work/board.err")"
# The emulated board's stream has no stop line: its follower ends when the board powers off,
# which the request client reports as the board ending before it answered (exit 1), so only
# its lines are checked, not its status.
wait "$follower"

bad=$(grep -Evx '[0-9]+ [a-z-]+( [a-z_-]+=[^ ]*)*' "$work/all")
[[ -z $bad ]] || fail "lines not in the stream's format: $bad"
awk '$1 < last { exit 1 } { last = $1 }' "$work/all" || fail "the times go back"
expected='start record-size=16
module name=kitboard loaded=1
gpio line=5 exported=1 direction=in value=0
gpio line=5 exported=1 direction=out value=1
pwm channel=1 exported=1 enable=0 polarity=normal period=0 duty_cycle=0
pwm channel=1 exported=1 enable=0 polarity=normal period=1000 duty_cycle=0
pwm channel=1 exported=1 enable=0 polarity=normal period=1000 duty_cycle=500
sysfs-write path=/sys/class/disp/disp/attr/lcdbl value=3\x0a9\x20stop\x20status=0\x0a result=EINVAL
sysfs-write path=/sys/class/disp/disp/attr/lcdbl value=3\x0a result=0
backlight level=3
module name=gpio_keys loaded=1
module name=gpio_keys loaded=0
input-write device=event2 type=1 code=103 value=1 result=0
input-write device=event2 type=0 code=0 value=0 result=0
pwm channel=1 exported=0 enable=0 polarity=normal period=1000 duty_cycle=500
gpio line=5 exported=0 direction=out value=1
reset'
got=$(cut -d' ' -f2- "$work/all")
[[ $got == "$expected" ]] || fail "the changes:
$got"
# The follower's lines come as they are written: all of them, by the time the board stopped.
cmp -s "$work/all" "$work/followed" || fail "the follower saw otherwise: $(<"$work/followed")"
finish
