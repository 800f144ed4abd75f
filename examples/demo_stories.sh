#!/bin/sh
# SPDX-License-Identifier: MIT
# The kit's stories, told by the example host on the board demo.sh runs them on: boardsim or
# the emulated board, so /sys, /dev/input and /dev/ttyS1 are the board's. Written for the
# board's shell, dash or busybox's (POSIX sh with local):
#   demo_stories.sh BOARD PANEL_HOST LIBDIR MACPROBE WORKDIR
# BOARD is the board's runner; boardsim's is asked to feed input events.
set -u
board_runner=$1 host=$2 libdir=$3 macprobe=$4 work=$5

say() { printf '\n== %s\n' "$*"; }
board() { printf 'board: %s\n' "$*"; }
attribute() { cat "$1" 2>/dev/null || echo '-'; }

# What differs between the boards: how an input event is fed (device, type, code, value) and
# where the kernel modules loaded from /etc are seen, in the order they were loaded.
kitboard=/sys/kernel/debug/kitboard
if [ -e $kitboard/input ]; then
  feed() { echo "$*" >$kitboard/input; }
  modules_loaded() {
    local name rest loaded=''
    # The kernel lists the latest module first; the board's own are those with a file in /etc.
    while read -r name rest; do
      [ -e "/etc/$name.ko" ] && loaded="/etc/$name.ko $loaded"
    done </proc/modules
    echo "${loaded% }"
  }
else
  feed() { "$board_runner" feed "$@"; }
  # One record a line, each field length-prefixed: "17:/etc/gpio_keys.ko".
  modules_loaded() { sed 's/^[0-9]*://' /run/boardsim/modules-loaded 2>/dev/null | tr '\n' ' '; }
fi

# What a person does, as the input events the kernel reports for it: the encoder is event1
# (type 2 EV_REL, code 0 REL_X), the keys event2 (type 1 EV_KEY; value 1 press, 2 auto-repeat,
# 0 release); a SYN_REPORT (type 0) closes each packet.
turn_encoder() { feed 1 2 0 "$1" && feed 1 0 0 0; }
key_event() { feed 2 1 "$1" "$2" && feed 2 0 0 0; }
press_key() { key_event "$1" 1 && key_event "$1" 0; }
hold_key() { key_event "$1" 1 && key_event "$1" 2 && key_event "$1" 0; }

panel_state() {
  local pwm=/sys/class/pwm/pwmchip0/pwm1
  board "lcdbl $(attribute /sys/class/disp/disp/attr/lcdbl)" \
    "| pwm1 period $(attribute $pwm/period) duty_cycle $(attribute $pwm/duty_cycle) enable $(attribute $pwm/enable)"
}

factory_state() {
  local pwm=/sys/class/pwm/pwmchip0/pwm3 lines='' gpio modules
  board "pwm3 period $(attribute $pwm/period) duty_cycle $(attribute $pwm/duty_cycle) enable $(attribute $pwm/enable)"
  for gpio in 132 133 134 135 136 137 138 139; do
    if [ -d /sys/class/gpio/gpio$gpio ]; then lines="$lines $gpio=$(attribute /sys/class/gpio/gpio$gpio/value)"
    else lines="$lines $gpio=unexported"; fi
  done
  board "gpio${lines}"
  modules=$(modules_loaded)
  modules=${modules% }
  board "modules loaded: ${modules:-none}"
}

# ---- (a) The Tarnel panel: key values polled and answered ------------------------------------
say "Tarnel panel: encoder steps and key presses become key values the host answers"
log=$work/panel.log
shown=0
# show_host_lines: what the host printed since the last call. dash reports any write its echo
# could not make as "echo: I/O error", whatever the kernel said; here the one refused write is
# a PWM level's export step on the channel pwmInit exported, which the kernel answers with EBUSY.
show_host_lines() {
  local total
  total=$(wc -l <"$log")
  sed -n "$((shown + 1)),${total}p" "$log" |
    sed -e 's/^/host> /' -e 's/echo: I\/O error$/& (export: EBUSY, pwm1 is exported already)/'
  shown=$total
}
# wait_for_host PATTERN COUNT: up to 10 s for COUNT host lines matching PATTERN.
wait_for_host() {
  for _ in $(seq 100); do
    [ "$(grep -c "$1" "$log")" -ge "$2" ] && return 0
    sleep 0.1
  done
  echo "demo: the host did not answer in time"
  return 1
}

echo "note: PWM levels 3 to 6 write the channel's export first; pwmInit exported it already, so the"
echo "      kernel refuses that write with EBUSY (the shell, dash, prints it as 'echo: I/O error'),"
echo "      and the steps after it set the level all the same"
"$host" --libdir "$libdir" panel --keys 8 >"$log" 2>&1 &
host_pid=$!
wait_for_host 'ready for key values' 1
show_host_lines
panel_state

# story WHAT ACTION [ARGS...]: a person's action, the key value the host answers it with and
# the board afterwards. Once the host stops answering, the stories left are not told.
answers=0
story() {
  [ "$answers" -ge 0 ] || return 1
  echo "user: $1"
  shift
  "$@"
  answers=$((answers + 1))
  if ! wait_for_host '^panel: key value' "$answers"; then
    answers=-1
    kill "$host_pid"
  fi
  show_host_lines
  panel_state
}
story "turn the encoder one step right" turn_encoder 1
story "turn the encoder one step right" turn_encoder 1
story "turn the encoder one step left" turn_encoder -1
story "press and release KEY_UP (103)" press_key 103
story "press and release KEY_PAGEUP (104)" press_key 104
story "press, hold (auto-repeat) and release KEY_LEFT (105)" hold_key 105
story "press and release KEY_RIGHT (106)" press_key 106
story "press and release KEY_END (107)" press_key 107
wait "$host_pid"
show_host_lines

# ---- (b) A manifest of a small tree, checked by md5sum ----------------------------------------
say "Manifest: the MD5 digest of every file of a small tree, flushed to storage"
cd "$work" || exit 1
mkdir -p app/etc app/data
printf 'abc' >app/etc/conf
printf 'panel firmware 1.0\n' >app/version
: >app/data/empty
# The library's progress lines on stderr ("Cached MD5: ...") are kept out of the transcript.
"$host" --libdir "$libdir" manifest app app.md5 2>manifest.err | sed 's/^/host> /'
echo "md5sum -c app.md5:"
md5sum -c app.md5 2>&1 | sed 's/^/  /'

# ---- (c) The CRC of a frame under two catalogue models ----------------------------------------
say "CRC-16: one frame, two parameter sets of the catalogue"
"$host" --libdir "$libdir" crc | sed 's/^/host> /'

# ---- (d) The factory test with the Vosken profile ---------------------------------------------
say "Factory test, Vosken profile: PWM on channel 3, seven GPIO lines, input-driver modules"
factory_state
for stage in pwm gpio modules release; do
  "$host" --libdir "$libdir" factory "$stage" 2>&1 | sed 's/^/host> /'
  factory_state
done

# ---- macprobe ---------------------------------------------------------------------------------
say "macprobe: the BLE module's address over /dev/ttyS1"
"$macprobe" 2>&1 | sed 's/^/macprobe> /'
