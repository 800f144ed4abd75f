#!/bin/sh
# SPDX-License-Identifier: MIT
# kitctl doctor inside the emulated board, whose kernel answers the input ioctls itself: every
# check ok for both boards, then a module built for another kernel put in place of
# /etc/rotary_encoder.ko (a bind mount, taken away again) and reported as such. The board's
# shell is dash, so this is plain sh. Run by doctor_kernel_test.sh:
#   doctor_kernel_guest.sh LIBDIR OTHER_KERNEL_MODULE KITCTL BOARDS
# BOARDS is the board table's names, joined by commas.
libdir=$1 other_module=$2 kitctl=$3 boards=$(echo "$4" | tr , ' ')
release=$(uname -r)
# The release as an extended regular expression matching just itself: releases such as
# 6.12.95+deb12-rt-armmp hold characters the expression would read as operators.
release_pattern=$(printf '%s\n' "$release" | sed 's/[][\\.*^$+?(){}|]/\\&/g')
out=$(mktemp)
passed=0 failed=0

fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

# run ARGS...: kitctl doctor ARGS, its output in $out and its exit status in $status.
run() {
  "$kitctl" --libdir "$libdir" doctor "$@" >"$out" 2>&1
  status=$?
}

# expect STATUS PATTERN ARGS...: doctor ARGS exits with STATUS and prints a line matching the
# extended regular expression PATTERN.
expect() {
  wanted=$1 pattern=$2
  shift 2
  run "$@"
  if [ "$status" != "$wanted" ]; then
    fail "doctor $* exited $status, not $wanted; it printed:
$(cat "$out")"
  elif ! grep -Eq -- "$pattern" "$out"; then
    fail "doctor $* printed no line matching '$pattern'; it printed:
$(cat "$out")"
  else
    passed=$((passed + 1))
  fi
}

# A kernel with gpio_keys built in (Debian's 7.2 shows it in /sys/module) refuses the board's
# module of that name: doctor warns of it, and of nothing else.
keys_built_in=false
[ -d /sys/module/gpio_keys ] && [ ! -e /sys/module/gpio_keys/initstate ] && keys_built_in=true
expected_warn='^(warn +module\.gpio_keys +/etc/gpio_keys\.ko built for .*; the kernel has gpio_keys built in \(/sys/module/gpio_keys\) and refuses a module of that name| +fix: the built-in driver serves the board, but insModEncoder fails .*|[0-9]+ ok, 1 warn, 0 fail)$'

# all_ok ARGS...: every check of doctor ARGS is ok (but that warning) and it exits 0.
all_ok() {
  run "$@"
  others=$(grep -Ev '^(ok |kitctl doctor: board |STATUS |[0-9]+ ok, 0 warn, 0 fail$)' "$out")
  $keys_built_in && others=$(printf '%s\n' "$others" | grep -Ev "$expected_warn")
  if [ "$status" = 0 ] && [ -z "$others" ]; then passed=$((passed + 1)); else
    fail "doctor $* exited $status; not ok:
$others"
  fi
}

for board in $boards; do
  all_ok --board "$board"
  # The input devices are asked through their ioctls, which the kernel answers (the names
  # are the board module's own).
  expect 0 '^ok +input\.event1 +/dev/input/event1 "[^"]+" \(input version [0-9.]+\) reports relative X motion \(REL_X, code 0\)$' --board "$board"
  expect 0 '^ok +input\.event2 +/dev/input/event2 "[^"]+" \(input version [0-9.]+\) reports keys 103 to 107$' --board "$board"
done
# The kit's modules were built for the running kernel.
for name in rotary_encoder_device rotary_encoder gpio_keys; do
  if [ "$name" = gpio_keys ] && $keys_built_in; then
    expect 0 "^warn +module\\.gpio_keys +/etc/gpio_keys\\.ko built for $release_pattern; the kernel has gpio_keys built in"
  else
    expect 0 "^ok +module\\.$name +/etc/$name\\.ko built for $release_pattern; not loaded\$"
  fi
done

if mount --bind "$other_module" /etc/rotary_encoder.ko; then
  for board in $boards; do
    expect 1 '^fail +module\.rotary_encoder +/etc/rotary_encoder\.ko was built for kernel 0\.0\.0-other' --board "$board"
  done
  umount /etc/rotary_encoder.ko || fail "cannot take the other kernel's module away again"
else
  fail "cannot put the other kernel's module over /etc/rotary_encoder.ko"
fi
all_ok   # the board's own module is back

rm -f "$out"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
