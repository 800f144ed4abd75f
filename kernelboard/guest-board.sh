#!/bin/dash
# SPDX-License-Identifier: MIT
# `kernelboard` inside the emulated board: feed, dump, reset and exec on this board, through
# the board module's control in /sys/kernel/debug/kitboard and the kernel's sysfs. A named
# board's agent (kernelboard-agent) runs them for the host's requests.
#   kernelboard feed DEVICE TYPE CODE VALUE | dump | reset | exec [--] COMMAND [ARGS...]
control=/sys/kernel/debug/kitboard

usage_error() {
  echo "kernelboard: $*" >&2
  echo "Try 'kernelboard --help'." >&2
  exit 2
}

# Whole decimal numbers of at most LENGTH digits (after an optional minus sign).
is_number() {
  case ${1#-} in
    '' | *[!0-9]*) return 1 ;;
  esac
  [ ${#1} -le "$2" ]
}

feed() {
  [ $# -eq 4 ] || usage_error "feed needs DEVICE TYPE CODE VALUE, not $# arguments"
  case $1 in
    1 | 2 | /dev/input/event1 | /dev/input/event2) device=${1#/dev/input/event} ;;
    *) usage_error "feed: DEVICE '$1' is not 1, 2, /dev/input/event1 or /dev/input/event2" ;;
  esac
  is_number "$2" 5 && is_number "$3" 5 && is_number "$4" 11 && [ "${2#-}" = "$2" ] &&
    [ "${3#-}" = "$3" ] && [ "$2" -le 65535 ] && [ "$3" -le 65535 ] &&
    [ "$4" -ge -2147483648 ] && [ "$4" -le 2147483647 ] ||
    usage_error "feed: TYPE and CODE are 0 to 65535, VALUE a 32-bit integer"
  echo "$device $2 $3 $4" >"$control/input" || {
    echo "kernelboard: /dev/input/event$device: the board module refused the event" >&2
    exit 1
  }
}

# The board's modules loaded, earliest first: the kernel lists the latest first.
board_modules() {
  while read -r module rest; do
    [ -f "/etc/$module.ko" ] && echo "/etc/$module.ko"
  done </proc/modules | tac
}

value() {
  cat "$1" 2>/dev/null || echo '?'
}

# Numbered entries DIR/PREFIX<N>, by number.
numbered() {
  for entry in "$1/$2"*; do
    number=${entry#"$1/$2"}
    case $number in '' | *[!0-9]*) continue ;; esac
    echo "$number"
  done | sort -n
}

# "TITLE:" when LIST has entries, else "TITLE: EMPTY".
heading() {
  if [ -n "$2" ]; then echo "  $1:"; else echo "  $1: $3"; fi
}

# The same report as the simulated board's dump.
dump() {
  [ $# -eq 0 ] || usage_error "dump: unexpected argument '$1'"
  chip=/sys/class/pwm/pwmchip0
  channels=$(numbered $chip pwm)
  echo "board state"
  heading "pwmchip0 ($(value $chip/npwm) channels)" "$channels" "none exported"
  for n in $channels; do
    [ "$(value $chip/pwm$n/enable)" = 1 ] && enabled=enabled || enabled=disabled
    echo "    pwm$n: period $(value $chip/pwm$n/period) ns, duty_cycle" \
      "$(value $chip/pwm$n/duty_cycle) ns, polarity $(value $chip/pwm$n/polarity), $enabled"
  done
  echo "  backlight lcdbl: $(value /sys/class/disp/disp/attr/lcdbl)"
  lines=$(numbered /sys/class/gpio gpio)
  heading "gpio lines" "$lines" "none exported"
  for n in $lines; do
    echo "    gpio$n: $(value /sys/class/gpio/gpio$n/direction), value" \
      "$(value /sys/class/gpio/gpio$n/value)"
  done
  modules=$(board_modules)
  heading "modules loaded" "$modules" none
  for module in $modules; do echo "    $module"; done
}

reset() {
  [ $# -eq 0 ] || usage_error "reset: unexpected argument '$1'"
  for module in $(board_modules | tac); do
    rmmod "$module" || exit 1
  done
  echo 1 >"$control/reset" || exit 1
  for log in /run/boardsim/*.log; do : >"$log"; done
}

command=${1:-}
[ $# -gt 0 ] && shift
case $command in
  feed) feed "$@" ;;
  dump) dump "$@" ;;
  reset) reset "$@" ;;
  exec)
    [ "${1:-}" = -- ] && shift
    [ $# -gt 0 ] || usage_error "exec: missing COMMAND to run"
    exec "$@"
    ;;
  *) usage_error "on the board: feed, dump, reset or exec" ;;
esac
