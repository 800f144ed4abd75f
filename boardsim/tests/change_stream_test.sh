#!/bin/bash
# SPDX-License-Identifier: MIT
# The change stream of a named board, followed from a second process from before its command
# begins to its end: each kind of change in the order it happened, with non-decreasing times,
# a refused write with the kernel's answer, a value that tries to forge a line kept in its
# field, a reset; `events` without --follow prints what the follower saw so far; a follower
# of a board killed outright ends with status 1 and says why.
#   change_stream_test.sh BOARDSIM
set -u
boardsim=$1
name=change-stream-test-$$
source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"

# The command waits for the follower (the file "go"), then makes one change of each kind.
"$boardsim" --quiet --name "$name" --record-size 24 -- sh -c "
  i=0; while [ ! -e $work/go ] && [ \$i -lt 200 ]; do sleep 0.05; i=\$((i + 1)); done
  echo 5 > /sys/class/gpio/export
  echo high > /sys/class/gpio/gpio5/direction
  echo 1 > /sys/class/pwm/pwmchip0/export
  echo 1000 > /sys/class/pwm/pwmchip0/pwm1/period
  echo 2000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle
  printf '3\n9 stop status=0\n' > /sys/class/disp/disp/attr/lcdbl
  echo 3 > /sys/class/disp/disp/attr/lcdbl
  insmod /etc/gpio_keys.ko && rmmod gpio_keys
  exec 3< /dev/input/event2
  boardsim feed 2 EV_KEY KEY_UP 1 && head -c 48 <&3 > /dev/null
  printf 'AT+BLEMAC?\n' > /dev/ttyS1
  sleep 0.3
  boardsim events > $work/so-far
  touch $work/done
  i=0; while [ ! -e $work/finish ] && [ \$i -lt 200 ]; do sleep 0.05; i=\$((i + 1)); done
  exit 3" 2>"$work/board.err" &
board=$!
wait_for_board "$boardsim" "$board" "$name" || stop "the board did not answer"
timeout 30 "$boardsim" events --board "$name" --follow >"$work/followed" 2>"$work/follow.err" &
follower=$!
sleep 0.2
touch "$work/go"
for _ in $(seq 200); do [[ -e $work/done ]] && break; sleep 0.05; done
"$boardsim" reset --board "$name" || fail "reset --board failed"
touch "$work/finish"
wait "$board"
board_status=$?
wait "$follower"
status=$?
((board_status == 3)) || fail "the board's command ended with $board_status: $(<"$work/board.err")"
((status == 0)) || fail "the follower ended with $status: $(<"$work/follow.err")"

# Every line is TIME KIND KEY=VALUE..., the times never go back.
bad=$(grep -Evx '[0-9]+ [a-z-]+( [a-z_-]+=[^ ]*)*' "$work/followed")
[[ -z $bad ]] || fail "lines not in the stream's format: $bad"
awk '$1 < last { exit 1 } { last = $1 }' "$work/followed" || fail "the times go back"

# Without times and the serial lines (which depend on the terminal's echo), the changes in order.
expected='start record-size=24
sysfs-write path=/sys/class/gpio/export value=5\x0a result=0
gpio line=5 exported=1 direction=in value=0
sysfs-write path=/sys/class/gpio/gpio5/direction value=high\x0a result=0
gpio line=5 exported=1 direction=out value=1
sysfs-write path=/sys/class/pwm/pwmchip0/export value=1\x0a result=0
pwm channel=1 exported=1 enable=0 polarity=normal period=0 duty_cycle=0
sysfs-write path=/sys/class/pwm/pwmchip0/pwm1/period value=1000\x0a result=0
pwm channel=1 exported=1 enable=0 polarity=normal period=1000 duty_cycle=0
sysfs-write path=/sys/class/pwm/pwmchip0/pwm1/duty_cycle value=2000\x0a result=EINVAL
sysfs-write path=/sys/class/disp/disp/attr/lcdbl value=3\x0a9\x20stop\x20status=0\x0a result=EINVAL
sysfs-write path=/sys/class/disp/disp/attr/lcdbl value=3\x0a result=0
backlight level=3
module name=gpio_keys loaded=1
module-request command=insmod\x20/etc/gpio_keys.ko status=0
module name=gpio_keys loaded=0
module-request command=rmmod\x20gpio_keys status=0
input-write device=event2 type=1 code=103 value=1 result=0
input-write device=event2 type=0 code=0 value=0 result=0
input-read device=event2 type=1 code=103 value=1 reader=READER
input-read device=event2 type=0 code=0 value=0 reader=READER
reset
stop status=3'
got=$(cut -d' ' -f2- "$work/followed" | grep -v '^ble-' | sed 's/reader=[0-9]*/reader=READER/')
[[ $got == "$expected" ]] || fail "the changes followed:
$got"
grep -qx '[0-9]* ble-received bytes=AT+BLEMAC?\\x0d\\x0a' "$work/followed" &&
  grep -qx '[0-9]* ble-sent bytes=BLEMAC:0C1B2A3D4E5F\\x0a' "$work/followed" ||
  fail "the serial lines: $(grep ble- "$work/followed")"
# What `events` printed in the board is the start of what the follower saw.
[[ -s $work/so-far ]] && cmp -s "$work/so-far" <(head -c "$(stat -c %s "$work/so-far")" "$work/followed") ||
  fail "events printed otherwise than the follower saw: $(<"$work/so-far")"

# A board killed outright writes no stop line: its follower notices the end and says so.
"$boardsim" --quiet --name "$name" --record-size 24 -- sleep 60 2>"$work/board.err" &
board=$!
wait_for_board "$boardsim" "$board" "$name" || stop "the second board did not answer"
timeout 30 "$boardsim" events --board "$name" --follow >/dev/null 2>"$work/follow.err" &
follower=$!
sleep 0.3
kill -KILL "$board"
wait "$board" 2>/dev/null
wait "$follower"
status=$?
[[ $status == 1 && $(<"$work/follow.err") == "boardsim: /run/boardsim/changes: the board ended without its stop line" ]] ||
  fail "follower of a killed board: status $status, $(<"$work/follow.err")"
finish
