#!/bin/bash
# SPDX-License-Identifier: MIT
# A board started with --name is reached from a second process: `dump --board` sees what its
# command did, `feed --board` delivers a record its command reads and `exec --board` runs a
# second command in it, which ends whole when its client is signalled or killed. Once it has
# ended the name reaches nothing. The registry is root's alone, and a process that is not the board (a pid
# reused after a board was killed) is never entered, nor a device that is not the board's fed.
#   named_board_test.sh BOARDSIM
set -u
boardsim=$1
name=named-board-test-$$
source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"

# The board's command sets the backlight, then waits for one 24-byte record on event2 and keeps
# it in $work, which the board shares with the host.
"$boardsim" --quiet --name "$name" --record-size 24 -- sh -c \
  "echo 5 > /sys/class/disp/disp/attr/lcdbl && head -c 24 /dev/input/event2 > $work/record" \
  2>"$work/board.err" &
board=$!
wait_for_board "$boardsim" "$board" "$name" 'backlight lcdbl: 5' ||
  fail "dump --board did not show the board's state: $dump"

registry=/run/boardsim-boards
modes=$(stat -c %a "$registry" "$registry/$name" | tr '\n' ' ')
[[ $modes == '700 600 ' ]] || fail "the registry and its entry are not private to root: $modes"

# exec: a second command in the board's files and processes, its output and status relayed;
# what it leaves running ends with the board.
out=$(cd "$work" && "$boardsim" exec --board "$name" -- sh -c \
  'cat /sys/class/disp/disp/attr/lcdbl; pwd; echo to-stderr >&2; sleep 299 >/dev/null 2>&1 & exit 7' \
  2>"$work/exec.err")
status=$?
[[ $status == 7 && $out == "5"$'\n'"$work" && $(<"$work/exec.err") == to-stderr ]] ||
  fail "exec --board: status $status, output '$out', error output '$(<"$work/exec.err")'"
out=$("$boardsim" exec --board "$name" -- /nonexistent 2>&1)
[[ $? == 127 && $out == "boardsim: /nonexistent: No such file or directory" ]] ||
  fail "exec --board of a missing program: $out"

# A signal to exec, or its client killed outright, ends the whole command: the shell and its
# child alike.
for case in TERM:296 KILL:297; do
  sig=${case%:*} seconds=${case#*:}
  "$boardsim" exec --board "$name" -- sh -c "sleep $seconds; :" &
  client=$!
  for _ in $(seq 100); do
    pgrep -fx "sleep $seconds" >/dev/null && break
    sleep 0.05
  done
  kill -"$sig" "$client"
  wait "$client" 2>/dev/null
  for _ in $(seq 100); do
    pgrep -fx "sleep $seconds" >/dev/null || break
    sleep 0.05
  done
  pgrep -fx "sleep $seconds" >/dev/null && fail "exec's command outlived its client's SIG$sig"
done

out=$("$boardsim" --quiet --name "$name" --record-size 24 -- true 2>&1)
status=$?
[[ $status == 1 && $out == "boardsim: $name: a board of that name is already running" ]] ||
  fail "a second board of the same name: status $status, '$out'"

out=$("$boardsim" feed --board "$name" --record-size 16 2 1 105 0 2>&1)
[[ $? == 2 && $out == *'the board takes 24-byte records; a 16-byte record is refused'* ]] ||
  fail "a 16-byte record was not refused on a 24-byte board: $out"
out=$("$boardsim" feed --board "$name" 2 1 105 1 2>&1) || fail "feed --board failed: $out"

timeout 20 tail --pid="$board" -f /dev/null || kill "$board"
wait "$board" || fail "the board's command failed: $(cat "$work/board.err")"
fed=$(od -An -tx1 -j16 "$work/record" 2>/dev/null | tr -d ' \n')
[[ $fed == 0100690001000000 ]] || fail "the board's command read '$fed', not type 1 code 105 value 1"

out=$("$boardsim" dump --board "$name" 2>&1)
[[ $? == 1 && $out == "boardsim: $name: no board of that name is running" ]] ||
  fail "dump --board of an ended board: $out"
out=$("$boardsim" exec --board "$name" -- true 2>&1)
[[ $? == 1 && $out == "boardsim: $name: no board of that name is running" ]] ||
  fail "exec --board of an ended board: $out"
pgrep -fx 'sleep 299' >/dev/null && fail "what exec left running outlived the board"

# An impostor: a process of its own mount namespace that looks like a board inside, its event1
# a link to a file of root's, named by a registry entry whose lock is held. Entered with a start
# time that is not its own (the board's pid reused), it is no board; even entered, its link is
# not followed.
victim=$work/victim
printf untouched >"$victim"
unshare --mount --propagation private sh -c "mount -t tmpfs impostor /run && mkdir /run/boardsim &&
  echo 24 > /run/boardsim/record-size && echo \$\$ > /run/boardsim/ready &&
  mount -t tmpfs impostor /dev && mkdir /dev/input && ln -s $victim /dev/input/event1 &&
  exec sleep 300" &
impostor=$!
for _ in $(seq 100); do
  [[ $(readlink "/proc/$impostor/exe") == */sleep ]] && break
  sleep 0.05
done
start_time=$(sed 's/.*) //' "/proc/$impostor/stat" | cut -d' ' -f20)
for entry in "$impostor 1" "$impostor $start_time"; do
  echo "$entry" >"$registry/$name"
  exec {lock}<"$registry/$name"
  flock "$lock"
  out=$("$boardsim" feed --board "$name" 1 1 2 3 2>&1)
  [[ $? == 1 && $out == "boardsim: "* ]] || fail "feed into an impostor ($entry): $out"
  exec {lock}<&-
done
kill "$impostor"
wait "$impostor" 2>/dev/null
rm -f "${registry:?}/$name"
printf untouched | cmp -s - "$victim" || fail "feed wrote through the impostor's link: $(od -c "$victim")"

finish
