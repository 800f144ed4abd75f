#!/bin/dash
# SPDX-License-Identifier: MIT
# `kernelboard` inside the emulated board: feed, watch, events, env, dump, reset and exec on this board,
# through the board module's control in /sys/kernel/debug/kitboard and the kernel's sysfs. A
# named board's agent (kernelboard-agent) runs them for the host's requests.
#   kernelboard feed DEVICE TYPE CODE VALUE | feed --key KEY | watch [--count N] DEVICE
#   kernelboard replay DEVICE FAST EVENT... (from the host's feed --replay)
#   kernelboard events [--follow] | env | dump | reset
#   kernelboard exec [--] COMMAND [ARGS...]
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

# The names evtest prints for the event types, the sync and relative-axis codes and the
# board's keys (as boardsim feed takes them), or a decimal number of at most five digits.
event_type() {
  case $1 in
    EV_SYN) echo 0 ;; EV_KEY) echo 1 ;; EV_REL) echo 2 ;; EV_ABS) echo 3 ;; EV_MSC) echo 4 ;;
    EV_SW) echo 5 ;; EV_LED) echo 17 ;; EV_SND) echo 18 ;; EV_REP) echo 20 ;; EV_FF) echo 21 ;;
    EV_PWR) echo 22 ;; EV_FF_STATUS) echo 23 ;;
    *) is_number "$1" 5 && [ "${1#-}" = "$1" ] && [ "$1" -le 65535 ] && echo "$1" ;;
  esac
}
event_code() {
  case $1:$2 in
    0:SYN_REPORT) echo 0 ;; 0:SYN_CONFIG) echo 1 ;; 0:SYN_MT_REPORT) echo 2 ;;
    0:SYN_DROPPED) echo 3 ;;
    2:REL_X) echo 0 ;; 2:REL_Y) echo 1 ;; 2:REL_Z) echo 2 ;; 2:REL_RX) echo 3 ;;
    2:REL_RY) echo 4 ;; 2:REL_RZ) echo 5 ;; 2:REL_HWHEEL) echo 6 ;; 2:REL_DIAL) echo 7 ;;
    2:REL_WHEEL) echo 8 ;; 2:REL_MISC) echo 9 ;;
    1:KEY_UP) echo 103 ;; 1:KEY_PAGEUP) echo 104 ;; 1:KEY_LEFT) echo 105 ;;
    1:KEY_RIGHT) echo 106 ;; 1:KEY_END) echo 107 ;;
    *) is_number "$2" 5 && [ "${2#-}" = "$2" ] && [ "$2" -le 65535 ] && echo "$2" ;;
  esac
}

# Reports one event through the board module's control, which ends it with a SYN_REPORT
# unless it is one of EV_SYN.
report() {
  echo "$1 $2 $3 $4" >"$control/input" || {
    echo "kernelboard: /dev/input/event$1: the board module refused the event" >&2
    exit 1
  }
}

feed() {
  if [ "${1:-}" = --key ]; then
    [ $# -eq 2 ] || usage_error "feed --key takes no DEVICE TYPE CODE VALUE"
    code=$(event_code 1 "$2") || usage_error "feed: --key '$2' is not a key's name or code"
    # A press and a release, each its own report, on the keys' device.
    report 2 1 "$code" 1
    report 2 1 "$code" 0
    return
  fi
  [ $# -eq 4 ] || usage_error "feed needs DEVICE TYPE CODE VALUE, not $# arguments"
  case $1 in
    1 | 2 | /dev/input/event1 | /dev/input/event2) device=${1#/dev/input/event} ;;
    *) usage_error "feed: DEVICE '$1' is not 1, 2, /dev/input/event1 or /dev/input/event2" ;;
  esac
  type=$(event_type "$2") && code=$(event_code "$type" "$3") && is_number "$4" 11 &&
    [ "$4" -ge -2147483648 ] && [ "$4" -le 2147483647 ] ||
    usage_error "feed: TYPE and CODE are 0 to 65535 or names of them (EV_KEY KEY_UP), VALUE a 32-bit integer"
  report "$device" "$type" "$code" "$4"
}

# Plays a recording's events (kernelboard-evemu's plan: "DELAY_US TYPE CODE VALUE", each after
# the one before) on DEVICE (1 or 2) through the board module's control, or at once (FAST 1).
# The module ends each event but EV_SYN with a SYN_REPORT of its own; the recording's own
# SYN_REPORT after it then ends nothing, and the input core drops it.
replay() {
  device=$1 fast=$2
  shift 2
  for event in "$@"; do
    set -- $event
    [ "$fast" = 1 ] || [ "$1" = 0 ] || usleep "$1"
    report "$device" "$2" "$3" "$4"
  done
}

# Prints each 16-byte record of DEVICE as a line, as boardsim watch does: od shows each record
# three times (as 32-bit words for the time, 16-bit ones for type and code, a signed word for
# the value) and awk joins them with the names feed takes. Without --count it reads until it
# is killed; a request from the host relays its output only when it has ended.
watch() {
  count=''
  if [ "${1:-}" = --count ]; then
    [ $# -ge 2 ] || usage_error "option '--count' needs a value"
    is_number "$2" 7 && [ "${2#-}" = "$2" ] && [ "$2" -ge 1 ] && [ "$2" -le 1000000 ] ||
      usage_error "--count '$2' is not 1 to 1000000 records"
    count=$2
    shift 2
  fi
  [ $# -eq 1 ] || usage_error "watch needs one DEVICE, not $# arguments"
  case $1 in
    1 | 2 | /dev/input/event1 | /dev/input/event2) device=/dev/input/event${1#/dev/input/event} ;;
    *) usage_error "watch: DEVICE '$1' is not 1, 2, /dev/input/event1 or /dev/input/event2" ;;
  esac
  # Without --count, one record at a time through od, so that each line comes out as its record
  # does (od holds back what it writes into a pipe).
  if [ -n "$count" ]; then
    head -c $((count * 16)) "$device" | od -An -v -w16 -tu4 -tu2 -td4
  else
    exec 3<"$device"
    while record=$(dd bs=16 count=1 <&3 2>/dev/null | od -An -v -w16 -tu4 -tu2 -td4) &&
      [ -n "$record" ]; do
      printf '%s\n' "$record"
    done
  fi | awk '
      BEGIN {
        split("EV_SYN EV_KEY EV_REL EV_ABS EV_MSC EV_SW", low)
        for (i = 1; i <= 6; i++) types[i - 1] = low[i]
        types[17] = "EV_LED"; types[18] = "EV_SND"; types[20] = "EV_REP"; types[21] = "EV_FF"
        types[22] = "EV_PWR"; types[23] = "EV_FF_STATUS"
        split("SYN_REPORT SYN_CONFIG SYN_MT_REPORT SYN_DROPPED", syn)
        for (i = 1; i <= 4; i++) codes["0:" (i - 1)] = syn[i]
        split("REL_X REL_Y REL_Z REL_RX REL_RY REL_RZ REL_HWHEEL REL_DIAL REL_WHEEL REL_MISC", rel)
        for (i = 1; i <= 10; i++) codes["2:" (i - 1)] = rel[i]
        codes["1:103"] = "KEY_UP"; codes["1:104"] = "KEY_PAGEUP"; codes["1:105"] = "KEY_LEFT"
        codes["1:106"] = "KEY_RIGHT"; codes["1:107"] = "KEY_END"
      }
      function named(number, name) { return name == "" ? number : number " (" name ")" }
      NR % 3 == 1 { seconds = $1; microseconds = $2 }
      NR % 3 == 2 { type = $5; code = $6 }
      NR % 3 == 0 {
        printf "time %d.%06d, type %s, code %s, value %d\n", seconds, microseconds,
          named(type, types[type]), named(code, codes[type ":" code]), $4
        fflush()
      }'
}

# The board module's change stream: what is there, or (--follow) on until the board stops.
events() {
  stream=$control/changes
  case $# in
    0) ;;
    1) [ "$1" = --follow ] || usage_error "events: unexpected argument '$1'"; stream=$control/changes-follow ;;
    *) usage_error "events: unexpected argument '$2'" ;;
  esac
  exec cat "$stream"
}

# The board's facts a program fed from outside needs; the board is a 32-bit one.
board_env() {
  [ $# -eq 0 ] || usage_error "env: unexpected argument '$1'"
  echo INPUT_RECORD_SIZE=16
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
  replay) replay "$@" ;;
  env) board_env "$@" ;;
  watch) watch "$@" ;;
  events) events "$@" ;;
  dump) dump "$@" ;;
  reset) reset "$@" ;;
  exec)
    [ "${1:-}" = -- ] && shift
    [ $# -gt 0 ] || usage_error "exec: missing COMMAND to run"
    exec "$@"
    ;;
  *) usage_error "on the board: feed, watch, events, env, dump, reset or exec" ;;
esac
