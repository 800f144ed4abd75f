#!/bin/bash
# SPDX-License-Identifier: MIT
# The kit's stories, told on the simulated board by the example host (run by demo.sh inside
# boardsim, so /sys, /dev/input and /dev/ttyS1 are the board's):
#   demo_stories.sh BOARDSIM PANEL_HOST LIBDIR MACPROBE WORKDIR
set -u
boardsim=$1 host=$2 libdir=$3 macprobe=$4 work=$5

say() { printf '\n== %s\n' "$*"; }
board() { printf 'board: %s\n' "$*"; }
attribute() { cat "$1" 2>/dev/null || echo '-'; }

panel_state() {
  local pwm=/sys/class/pwm/pwmchip0/pwm1
  board "lcdbl $(attribute /sys/class/disp/disp/attr/lcdbl)" \
    "| pwm1 period $(attribute $pwm/period) duty_cycle $(attribute $pwm/duty_cycle) enable $(attribute $pwm/enable)"
}

factory_state() {
  local pwm=/sys/class/pwm/pwmchip0/pwm3 lines=() gpio modules
  board "pwm3 period $(attribute $pwm/period) duty_cycle $(attribute $pwm/duty_cycle) enable $(attribute $pwm/enable)"
  for gpio in 132 133 134 135 136 137 138 139; do
    if [[ -d /sys/class/gpio/gpio$gpio ]]; then lines+=("$gpio=$(attribute /sys/class/gpio/gpio$gpio/value)")
    else lines+=("$gpio=unexported"); fi
  done
  board "gpio ${lines[*]}"
  # One record a line, each field length-prefixed: "17:/etc/gpio_keys.ko".
  modules=$(sed -E 's/^[0-9]+://' /run/boardsim/modules-loaded 2>/dev/null | tr '\n' ' ')
  modules=${modules% }
  board "modules loaded: ${modules:-none}"
}

# ---- (a) The Tarnel panel: key values polled and answered ------------------------------------
say "Tarnel panel: encoder steps and key presses become key values the host answers"
log=$work/panel.log
shown=0
# show_host_lines: what the host printed since the last call.
show_host_lines() {
  local total
  total=$(wc -l <"$log")
  sed -n "$((shown + 1)),${total}p" "$log" | sed 's/^/host> /'
  shown=$total
}
# wait_for_host PATTERN COUNT: up to 10 s for COUNT host lines matching PATTERN.
wait_for_host() {
  for _ in $(seq 100); do
    (($(grep -c "$1" "$log") >= $2)) && return 0
    sleep 0.1
  done
  echo "demo: the host did not answer in time"
  return 1
}

echo "note: PWM levels 3 to 6 export the channel first; on an exported channel the shell reports"
echo "      that step's refused write on stderr, and the level is set all the same"
"$host" --libdir "$libdir" panel --keys 8 >"$log" 2>&1 &
host_pid=$!
wait_for_host 'ready for key values' 1
show_host_lines
panel_state

# Each row: what a person does, then the input events the kernel reports for it
# (device type code value; type 2 is EV_REL, 1 is EV_KEY, 0 a SYN_REPORT closing the packet).
stories=(
  "turn the encoder one step right|1 2 0 1;1 0 0 0"
  "turn the encoder one step right|1 2 0 1;1 0 0 0"
  "turn the encoder one step left|1 2 0 -1;1 0 0 0"
  "press and release KEY_UP (103)|2 1 103 1;2 0 0 0;2 1 103 0;2 0 0 0"
  "press and release KEY_PAGEUP (104)|2 1 104 1;2 0 0 0;2 1 104 0;2 0 0 0"
  "press, hold (auto-repeat) and release KEY_LEFT (105)|2 1 105 1;2 0 0 0;2 1 105 2;2 0 0 0;2 1 105 0;2 0 0 0"
  "press and release KEY_RIGHT (106)|2 1 106 1;2 0 0 0;2 1 106 0;2 0 0 0"
  "press and release KEY_END (107)|2 1 107 1;2 0 0 0;2 1 107 0;2 0 0 0"
)
answers=0
for story in "${stories[@]}"; do
  echo "user: ${story%%|*}"
  IFS=';' read -ra events <<<"${story#*|}"
  for event in "${events[@]}"; do
    # shellcheck disable=SC2086 # the four numbers are separate arguments
    "$boardsim" feed $event
  done
  answers=$((answers + 1))
  wait_for_host '^panel: key value' "$answers" || break
  show_host_lines
  panel_state
done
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
