#!/bin/bash
# SPDX-License-Identifier: MIT
# A board started with --name is reached from a second process: `dump --board` sees what its
# command did and `feed --board` delivers a record its command reads. Once it has ended the name
# reaches nothing.
#   named_board_test.sh BOARDSIM
set -u
boardsim=$1
name=named-board-test-$$
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

# The board's command sets the backlight, then waits for one 24-byte record on event2 and keeps
# it in $work, which the board shares with the host.
"$boardsim" --quiet --name "$name" --record-size 24 -- sh -c \
  "echo 5 > /sys/class/disp/disp/attr/lcdbl && head -c 24 /dev/input/event2 > $work/record" \
  2>"$work/board.err" &
board=$!

for _ in $(seq 100); do
  dump=$("$boardsim" dump --board "$name" 2>&1) && [[ $dump == *'backlight lcdbl: 5'* ]] && break
  kill -0 "$board" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$board" 2>/dev/null; then
  wait "$board"
  status=$?
  ((status == 77)) && { cat "$work/board.err"; exit 77; }
  fail "the board ended (status $status) before it could be reached: $(cat "$work/board.err")"
fi
[[ $dump == *'backlight lcdbl: 5'* ]] || fail "dump --board did not show the board's state: $dump"

out=$("$boardsim" --quiet --name "$name" --record-size 24 -- true 2>&1)
status=$?
[[ $status == 1 && $out == "boardsim: $name: a board of that name is already running" ]] ||
  fail "a second board of the same name: status $status, '$out'"

out=$("$boardsim" feed --board "$name" --record-size 16 2 1 105 0 2>&1)
[[ $? == 1 && $out == *'the board takes 24-byte records; a 16-byte record is refused'* ]] ||
  fail "a 16-byte record was not refused on a 24-byte board: $out"
out=$("$boardsim" feed --board "$name" 2 1 105 1 2>&1) || fail "feed --board failed: $out"

timeout 20 tail --pid="$board" -f /dev/null || kill "$board"
wait "$board" || fail "the board's command failed: $(cat "$work/board.err")"
fed=$(od -An -tx1 -j16 "$work/record" 2>/dev/null | tr -d ' \n')
[[ $fed == 0100690001000000 ]] || fail "the board's command read '$fed', not type 1 code 105 value 1"

out=$("$boardsim" dump --board "$name" 2>&1)
[[ $? == 1 && $out == "boardsim: $name: no board of that name is running" ]] ||
  fail "dump --board of an ended board: $out"

echo "$failed failed"
((failed == 0))
