#!/bin/bash
# SPDX-License-Identifier: MIT
# A named emulated board from a second terminal, on one boot: feed (by numbers, by names and
# --key) reaches the reader of the board's command and watch, env tells the record size, dump
# shows what exec did, reset undoes it, exec relays a command's output as it comes and its
# status, and kills the whole of one that outlives its --timeout (never before) or whose client
# is killed; the board's own command's output comes while it runs; a second board of the same
# name and a board that is not running are refused, the registry is the user's alone, and
# nothing is left once the board has ended. The board shares the current folder as '.'.
#   board_commands_test.sh KERNELBOARD
set -uo pipefail
board=$1
name=board-commands-test-$$
source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
registry=$(. "${BASH_SOURCE%/*}/../board-registry.sh" && registry_dir)
export TMPDIR=$work
cd "$work" || exit 1

# The board's command opens the key device (events reported from then on wait for it), reads
# the eight records fed (four events, each with its SYN_REPORT), then stays up until told.
"$board" --share . --name "$name" --timeout 500 -- sh -c \
  'echo booted; exec 3< /dev/input/event2 && touch reading && head -c 128 <&3 > record; i=0
   while [ ! -e finished ] && [ $i -lt 1000 ]; do sleep 0.2; i=$((i + 1)); done' \
  >"$work/board.out" 2>"$work/board.err" &
runner=$!

for _ in $(seq 300); do
  [[ -s $registry/$name ]] && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
# The first request waits for the board to boot.
out=$("$board" dump --board "$name" 2>&1)
status=$?
if ((status != 0)) && ! kill -0 "$runner" 2>/dev/null; then
  wait "$runner"
  (($? == 77)) && { cat "$work/board.err"; exit 77; }
fi
boot_state=$'board state\n  pwmchip0 (4 channels): none exported\n  backlight lcdbl: 0
  gpio lines: none exported\n  modules loaded: none'
[[ $status == 0 && $out == "$boot_state" ]] || fail "dump after boot: status $status, '$out'"

modes=$(stat -c %a "$registry" "$registry/$name" | tr '\n' ' ')
[[ $modes == '700 600 ' ]] || fail "the registry and its entry are not private: $modes"

out=$("$board" --name "$name" -- true 2>&1)
status=$?
[[ $status == 1 && $out == "kernelboard: $name: a board of that name is already running" ]] ||
  fail "a second board of the same name: status $status, '$out'"

out=$("$board" feed --board "$name" --record-size 24 2 1 103 1 2>&1)
[[ $? == 2 && $out == *'the board takes 16-byte records; a 24-byte record is refused'* ]] ||
  fail "a 24-byte record was not refused: $out"
for _ in $(seq 300); do [[ -e reading ]] && break; sleep 0.1; done
# The board's command wrote this before it started reading, and still runs.
for _ in $(seq 20); do [[ -s $work/board.out ]] && break; sleep 0.1; done
[[ $(<"$work/board.out") == booted ]] ||
  fail "the board's command's output did not come while it ran: '$(<"$work/board.out")'"
"$board" feed --board "$name" /dev/input/event2 1 0x67 1 || fail "feed --board failed"
# A second press changes nothing: the input core drops it.
"$board" feed --board "$name" 2 EV_KEY KEY_UP 1 || fail "feed --board by names failed"
"$board" feed --board "$name" 2 EV_KEY KEY_UP 0 || fail "feed --board by names failed"
"$board" feed --board "$name" --key KEY_PAGEUP || fail "feed --board --key failed"
out=$("$board" feed --board "$name" 2 EV_KEY KEY_DOWN 1 2>&1)
[[ $? == 2 && $out == 'kernelboard: feed: TYPE and CODE are 0 to 65535 or names of them'* ]] ||
  fail "a name the board does not know was not a usage error: $out"
for _ in $(seq 100); do [[ $(stat -c %s record 2>/dev/null) == 128 ]] && break; sleep 0.1; done
# Type, code and value of each record, after its time stamp.
fed=$(od -An -v -tx1 -w16 record 2>/dev/null | awk '{ print $9 $10 $11 $12 $13 $14 $15 $16 }')
sync=0000000000000000
expected="0100670001000000 $sync 0100670000000000 $sync 0100680001000000 $sync 0100680000000000 $sync"
[[ $(echo $fed) == "$expected" ]] ||
  fail "the board's reader got '$(echo $fed)', not KEY_UP and KEY_PAGEUP pressed and released"
out=$("$board" env --board "$name" 2>&1)
[[ $? == 0 && $out == INPUT_RECORD_SIZE=16 ]] || fail "env --board: '$out'"
# watch on the board: a press and release of KEY_END as four lines, once its reader is open.
out=$("$board" exec --board "$name" --timeout 60 -- sh -c 'kernelboard watch --count 4 2 >/tmp/watch & i=0
  until [ $i -ge 300 ] || ls -l /proc/$(pidof head)/fd 2>/dev/null | grep -q event2; do
    sleep 0.1; i=$((i + 1))
  done
  kernelboard feed --key KEY_END && wait && cat /tmp/watch' 2>&1 | sed -E 's/^time [0-9]+\.[0-9]{6}, //')
expected='type 1 (EV_KEY), code 107 (KEY_END), value 1
type 0 (EV_SYN), code 0 (SYN_REPORT), value 0
type 1 (EV_KEY), code 107 (KEY_END), value 0
type 0 (EV_SYN), code 0 (SYN_REPORT), value 0'
[[ $out == "$expected" ]] || fail "watch on the board printed '$out'"

# exec: state set from a second command, its output and status relayed, in the caller's folder.
out=$("$board" exec --board "$name" -- sh -c 'cd /sys/class && echo 1 > pwm/pwmchip0/export &&
  echo 600000 > pwm/pwmchip0/pwm1/period && echo 105 > disp/disp/attr/lcdbl &&
  echo 132 > gpio/export && insmod /etc/gpio_keys.ko && cd - && echo to-stderr >&2; exit 7' \
  2>"$work/exec.err")
status=$?
[[ $status == 7 && $out == "$work" && $(<"$work/exec.err") == to-stderr ]] ||
  fail "exec: status $status, output '$out', error output '$(<"$work/exec.err")'"
out=$("$board" exec --board "$name" -- /nonexistent 2>/dev/null)
check=$?
((check == 127)) || fail "exec of a missing program: status $check"

out=$("$board" dump --board "$name" 2>&1)
expected=$'board state\n  pwmchip0 (4 channels):
    pwm1: period 600000 ns, duty_cycle 0 ns, polarity normal, disabled
  backlight lcdbl: 105\n  gpio lines:\n    gpio132: in, value 0
  modules loaded:\n    /etc/gpio_keys.ko'
[[ $out == "$expected" ]] || fail "dump after exec: '$out'"

"$board" reset --board "$name" || fail "reset failed"
out=$("$board" dump --board "$name" 2>&1)
[[ $out == "$boot_state" ]] || fail "dump after reset: '$out'"

# Output comes as the command writes it, not when it ends.
"$board" exec --board "$name" -- sh -c 'echo first; sleep 5; echo second' >"$work/stream" &
streaming=$!
for _ in $(seq 40); do [[ -s $work/stream ]] && break; sleep 0.1; done
[[ $(<"$work/stream") == first ]] || fail "exec's output did not come as written: '$(<"$work/stream")'"
wait "$streaming"

# Killed whole, the shell and its child, once the bound is reached and not before.
start=${EPOCHREALTIME/./}
out=$("$board" exec --board "$name" --timeout 2 -- sh -c 'sleep 100; :' 2>&1)
status=$?
elapsed=$((${EPOCHREALTIME/./} - start))
[[ $status == 124 && $out == *'did not end within 2 s and was killed' ]] ||
  fail "exec beyond its --timeout: status $status, '$out'"
((elapsed >= 2000000)) || fail "exec --timeout 2 was killed after $elapsed µs"

# A client killed outright takes its command with it.
"$board" exec --board "$name" -- sh -c 'sleep 101; :' &
client=$!
for _ in $(seq 50); do
  [[ $("$board" exec --board "$name" -- ps) == *'sleep 101'* ]] && break
  sleep 0.1
done
kill -KILL "$client"
wait "$client" 2>/dev/null
for _ in $(seq 50); do
  out=$("$board" exec --board "$name" -- ps)
  [[ $out != *'sleep 10'[01]* ]] && break
  sleep 0.1
done
[[ $out != *'sleep 10'[01]* ]] || fail "a killed or timed-out command still runs: $out"

touch finished
timeout 120 tail --pid="$runner" -f /dev/null
wait "$runner" || fail "the board's command failed: $(cat "$work/board.err")"

out=$("$board" feed --board "$name" 2 1 103 0 2>&1)
[[ $? == 1 && $out == "kernelboard: $name: no board of that name is running" ]] ||
  fail "feed --board of an ended board: $out"
[[ -e $registry/$name ]] && fail "the registry entry outlived the board"
[[ -n $(pgrep -f "$work/kernelboard\.") ]] && fail "processes of the board outlived it"
[[ -n $(find "$work" -maxdepth 1 -name 'kernelboard.*') ]] && fail "the run folder outlived the board"

finish "all board command checks passed"
