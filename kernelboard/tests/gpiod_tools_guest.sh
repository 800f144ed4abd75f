#!/bin/sh
# SPDX-License-Identifier: MIT
# Inside the emulated board: Debian's libgpiod 2 tools, reading the GPIO character device, see
# the board module's chip by its label with all its lines, and the lines a factory session
# exported through sysfs as used by sysfs, the untouched line not; after gpioUnexport none is
# used. The board's shell is dash, so this is plain sh. Run on the board:
#   gpiod_tools_guest.sh LIBDIR KITCTL
libdir=$1 kitctl=$2
passed=0 failed=0

fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

# check DESCRIPTION COMMAND...: COMMAND succeeds.
check() {
  description=$1
  shift
  if "$@"; then passed=$((passed + 1)); else fail "$description"; fi
}

chip=$(gpiodetect | sed -n 's/^\(gpiochip[0-9]*\) \[pio\] (224 lines)$/\1/p')
check "gpiodetect shows no chip labelled pio with 224 lines: $(gpiodetect)" test -n "$chip"
[ -n "$chip" ] || { echo "$passed passed, $failed failed"; exit 1; }

check "gpioinfo does not list 224 lines of $chip" \
  test "$(gpioinfo -c "$chip" | grep -c '^[[:space:]]*line ')" = 224

"$kitctl" --libdir "$libdir" tarnel_factory gpioInit >/dev/null ||
  fail "tarnel_factory gpioInit failed"
for line in 132 133 135 136 137 138 139; do
  state=$(gpioinfo -c "$chip" | sed -n "s/^[[:space:]]*line *$line:[[:space:]]*unnamed[[:space:]]*//p")
  check "line $line after gpioInit is '$state', not an output used by sysfs" \
    test "$state" = "output consumer=sysfs"
done
state=$(gpioinfo -c "$chip" | sed -n 's/^[[:space:]]*line *134:[[:space:]]*unnamed[[:space:]]*//p')
check "the untouched line 134 is '$state', not a free input" test "$state" = input

"$kitctl" --libdir "$libdir" tarnel_factory gpioUnexport >/dev/null ||
  fail "tarnel_factory gpioUnexport failed"
used=$(gpioinfo -c "$chip" | grep -c 'consumer=')
check "$used lines are still in use after gpioUnexport" test "$used" = 0

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
