#!/bin/bash
# SPDX-License-Identifier: MIT
# kitctl state and doctor on a board whose process has stopped (SIGSTOP, as a debugger holds
# it): every look at its /sys and input devices waits for an answer that does not come. Both
# commands still end within seconds, say which reads timed out and exit 1.
#   stalled_board_test.sh BOARDSIM LIBDIR [EMULATOR...] KITCTL
set -u
boardsim=$1 libdir=$2
shift 2
kitctl=("$@")
source "${BASH_SOURCE%/*}/../../../testsupport/harness.sh"
name=kitctl-stalled-$$

"$boardsim" --quiet --name "$name" -- sleep 300 2>"$work/board.err" &
board=$!
wait_for_board "$boardsim" "$board" "$name" || fail "the board did not answer: $dump"
trap 'kill -CONT "$board"; kill "$board"; wait "$board"; rm -rf "$work"' EXIT

kill -STOP "$board"
# run LIMIT ARGS...: kitctl ARGS on the stopped board exits 1 within LIMIT seconds; its output
# is left in $out.
run() {
  local limit=$1 status start elapsed
  shift
  start=$(date +%s%N)
  out=$(timeout -k 5 60 "$boardsim" exec --board "$name" -- "${kitctl[@]}" --libdir "$libdir" "$@" 2>&1)
  status=$?
  elapsed=$((($(date +%s%N) - start) / 1000000))
  if ((status == 1 && elapsed < limit * 1000)); then pass; else
    fail "kitctl $* on a stopped board: status $status after $elapsed ms:"$'\n'"$out"
  fi
}

# shows PATTERN...: $out has a line matching each extended regular expression.
shows() {
  local pattern
  for pattern in "$@"; do
    if grep -Eq -- "$pattern" <<<"$out"; then pass; else
      fail "no line matching '$pattern':"$'\n'"$out"
    fi
  done
}

run 10 state
shows '^kitctl: state: cannot read /sys/class/pwm/pwmchip0: timed out \(the file system did not answer\)$' \
  '^pwm1 +\? +\? +\? +\? +\?$' '^gpio139 +7 +\? +\? +\?$'
run 15 doctor
shows '^fail +pwm\.chip +/sys/class/pwm/pwmchip0 cannot be looked at: timed out \(the file system did not answer\)$' \
  '^fail +input\.event2 +the check could not be made: timed out \(the file system did not answer\)$' \
  '^ +fix: find what holds the file system up'

# Once the board answers again, so does kitctl.
kill -CONT "$board"
if out=$(timeout -k 5 60 "$boardsim" exec --board "$name" -- "${kitctl[@]}" state 2>&1); then pass
else fail "kitctl state on the board that answers again: $out"; fi
finish
