#!/bin/sh
# SPDX-License-Identifier: MIT
# kitctl state inside the emulated board: what it shows, beside what the board reports of
# itself (the board module's debugfs state, /proc/modules), on a fresh board and after a
# factory session; state_kernel_test.sh compares them once the board is off. The board's
# shell is dash, so this is plain sh. Run by state_kernel_test.sh:
#   state_kernel_guest.sh LIBDIR WORK KITCTL BOARDS
# BOARDS is the board table's names, joined by commas.
libdir=$1 work=$2 kitctl=$3 boards=$(echo "$4" | tr , ' ')

# snapshot NAME: every board's JSON and exit status, and the board's own report.
snapshot() {
  for board in $boards; do
    "$kitctl" state --board "$board" --json >"$work/$1.$board.json" 2>"$work/$1.$board.err"
    echo $? >"$work/$1.$board.status"
  done
  cat /sys/kernel/debug/kitboard/state >"$work/$1.debugfs"
  cat /proc/modules >"$work/$1.modules"
}

"$kitctl" state >"$work/fresh.table" 2>&1
snapshot fresh
for operation in pwmInit pwmLv3 pwmOn gpioInit gpio2On insModEncoder; do
  "$kitctl" --libdir "$libdir" vosken_factory "$operation" >/dev/null 2>&1
done
"$kitctl" --libdir "$libdir" tarnel backlightLv3 >/dev/null
echo 134 >/sys/class/gpio/export   # another user's line
"$kitctl" state --board vosken >"$work/session.table" 2>&1
snapshot session
"$kitctl" --libdir "$libdir" vosken_factory rmModEncoder >/dev/null
