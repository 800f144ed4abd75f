#!/bin/bash
# SPDX-License-Identifier: MIT
# kitctl state on the simulated board: a fresh board and the board after a factory session
# shown exactly (the golden tables), the JSON form parsed back and held against the board's
# own report (boardsim dump), nothing written; then boards that cannot be read in full, each
# with its message and exit status 1. Run inside boardsim:
#   state_board_test.sh LIBDIR GOLDEN_DIR [EMULATOR...] KITCTL
set -u
libdir=$1 golden=$2
shift 2
kitctl=("$@")
source "${BASH_SOURCE%/*}/../../../testsupport/harness.sh"

# state STATUS PATTERN [ARGS...]: kitctl state ARGS exits with STATUS and prints (on either
# stream) a line matching the extended regular expression PATTERN.
state() {
  local status=$1 pattern=$2 out actual
  shift 2
  out=$("${kitctl[@]}" state "$@" 2>&1)
  actual=$?
  if [[ $actual != "$status" ]]; then
    fail "state $* exited $actual, not $status; it printed:"$'\n'"$out"
  elif ! grep -Eq -- "$pattern" <<<"$out"; then
    fail "state $* printed no line matching '$pattern'; it printed:"$'\n'"$out"
  else
    pass
  fi
}

# golden FILE ARGS...: kitctl state ARGS prints exactly FILE, nothing on stderr, and exits 0.
golden() {
  local file=$1 status
  shift
  "${kitctl[@]}" state "$@" >"$work/out" 2>"$work/err"
  status=$?
  if [[ $status == 0 && ! -s $work/err ]] && cmp -s "$golden/$file" "$work/out"; then
    pass
  else
    fail "state $* exited $status, stderr '$(cat "$work/err")'; against $file:"$'\n'"$(diff "$golden/$file" "$work/out")"
  fi
}

# factory LIBRARY OPERATION...: each operation called through kitctl succeeds.
factory() {
  local library=$1 operation
  shift
  for operation in "$@"; do
    "${kitctl[@]}" --libdir "$libdir" "$library" "$operation" >/dev/null ||
      fail "kitctl $library $operation failed"
  done
}

# json_against_dump ARGS...: kitctl state ARGS --json, parsed back, shows what boardsim dump
# reports of the board's channel, backlight, lines and modules.
json_against_dump() {
  "${kitctl[@]}" state "$@" --json >"$work/state.json"
  local status=$?
  boardsim dump >"$work/dump" 2>&1
  if python3 - "$work/state.json" "$work/dump" "$status" <<'PYTHON'; then pass; else fail "state $* --json against boardsim dump"; fi
import json, re, sys
state = json.load(open(sys.argv[1]))
dump = open(sys.argv[2]).read()
assert sys.argv[3] == "0" and state["errors"] == [], (sys.argv[3], state["errors"])
pwm = state["pwm"]
channels = {int(m[1]): m for m in re.finditer(
    r"^ +pwm(\d+): period (\d+) ns, duty_cycle (\d+) ns, polarity (\w+), (enabled|disabled)$", dump, re.M)}
if pwm["exported"]:
    m = channels[pwm["channel"]]
    assert (pwm["period"], pwm["duty_cycle"], pwm["polarity"], pwm["enabled"]) == \
        (int(m[2]), int(m[3]), m[4], m[5] == "enabled"), (pwm, m[0])
else:
    assert pwm["channel"] not in channels and pwm["period"] is None, (pwm, dump)
if "backlight" in state:
    assert state["backlight"]["lcdbl"] == int(re.search(r"lcdbl: (\d+)", dump)[1]), dump
lines = {int(m[1]): (m[2], int(m[3])) for m in re.finditer(r"^ +gpio(\d+): (\w+), value (\d)$", dump, re.M)}
for line in state["gpio"]:
    shown = (line["direction"], line["value"]) if line["exported"] else None
    assert shown == lines.get(line["line"]), (line, dump)
loaded = re.findall(r"^ +(/etc/\S+\.ko)$", dump, re.M)
assert {m["file"] for m in state["modules"] if m["loaded"]} == set(loaded), (state["modules"], dump)
PYTHON
}

# ---- a fresh board, read only ----------------------------------------------------------------
for log in sysfs-writes shell-commands module-requests; do : >"/run/boardsim/$log.log"; done
golden fresh-tarnel.table
json_against_dump
json_against_dump --board vosken
for log in sysfs-writes shell-commands module-requests; do
  if [[ -s /run/boardsim/$log.log ]]; then fail "state wrote to the board: $(cat "/run/boardsim/$log.log")"
  else pass; fi
done

# ---- after a factory session: exactly what it did ---------------------------------------------
factory vosken_factory pwmInit pwmLv3 pwmOn gpioInit gpio2On insModEncoder
factory tarnel backlightLv3
echo 134 >/sys/class/gpio/export   # another user's line
golden session-vosken.table --board vosken
json_against_dump --board vosken
json_against_dump
"${kitctl[@]}" state --board vosken --json >"$work/session.json"
if python3 - "$work/session.json" <<'PYTHON'; then pass; else fail "session JSON"; fi
import json, sys
state = json.load(open(sys.argv[1]))
assert state["board"] == "vosken" and "backlight" not in state, state
assert state["pwm"] == {"chip": "/sys/class/pwm/pwmchip0", "channel": 3, "exported": True,
                        "period": 400000, "duty_cycle": 160000, "polarity": "normal",
                        "enabled": True}, state["pwm"]
outputs = {132: 1, 133: 2, 134: None, 135: 3, 136: 4, 137: 5, 138: 6, 139: 7}
assert state["gpio"] == [{"line": n, "output": outputs[n], "exported": True,
                          "direction": "in" if n == 134 else "out", "value": int(n == 133)}
                         for n in range(132, 140)], state["gpio"]
assert [(m["module"], m["file"], m["loaded"]) for m in state["modules"]] == [
    (name, "/etc/" + name + ".ko", True)
    for name in ("rotary_encoder_device", "rotary_encoder", "gpio_keys")], state["modules"]
assert state["errors"] == [], state["errors"]
PYTHON
state 0 '^lcdbl +105$'
state 0 '^pwm1 +no +- +- +- +-$'
factory vosken_factory rmModEncoder pwmOff gpio2Off
state 0 '^gpio_keys +no +/etc/gpio_keys\.ko$' --board vosken
state 0 '^pwm3 +yes +400000 +160000 +normal +no$' --board vosken
state 0 '^gpio133 +2 +yes +out +0$' --board vosken
echo 134 >/sys/class/gpio/unexport
boardsim reset
golden fresh-tarnel.table

# ---- what a file holds is shown, never obeyed -------------------------------------------------
factory vosken_factory pwmInit
printf 'normal\033[2J\n' >"$work/polarity"
mount --bind "$work/polarity" /sys/class/pwm/pwmchip0/pwm3/polarity
state 0 '^pwm3 +yes +300000 +120000 +normal\\x1b\[2J +no$' --board vosken
"${kitctl[@]}" state --board vosken --json >"$work/escaped.json"
if python3 -c 'import json, sys; assert json.load(open(sys.argv[1]))["pwm"]["polarity"] == "normal\033[2J"' "$work/escaped.json"
then pass; else fail "polarity in JSON: $(cat "$work/escaped.json")"; fi
umount /sys/class/pwm/pwmchip0/pwm3/polarity

# ---- what cannot be read: named, shown as '?', exit 1 -------------------------------------------
# Each row: board | line pattern | break | repair.
# A /sys that shows only what a row puts in it: one of the board's devices at least, else it
# is no board (below).
empty_sys() { mount -t tmpfs none /sys; }
gpio_chip() {
  mkdir -p /sys/class/gpio/gpiochip0
  echo 0 >/sys/class/gpio/gpiochip0/base
  echo 224 >/sys/class/gpio/gpiochip0/ngpio
}
pwmchip0=/sys/class/pwm/pwmchip0
lcdbl=/sys/class/disp/disp/attr/lcdbl
lcdbl_folder=${lcdbl%/*}
printf '4x\033]0;owned\a\n' >"$work/not-a-number"
printf '2\n' >"$work/two"
cases=(
  "vosken|^kitctl: state: /sys/class/pwm/pwmchip0/pwm3/period holds '4x\\\\x1b\]0;owned\\\\x07', not a decimal number$|mount --bind $work/not-a-number /sys/class/pwm/pwmchip0/pwm3/period|umount /sys/class/pwm/pwmchip0/pwm3/period"
  "vosken|^pwm3 +yes +\? +120000 +normal +no$|mount --bind $work/not-a-number /sys/class/pwm/pwmchip0/pwm3/period|umount /sys/class/pwm/pwmchip0/pwm3/period"
  "vosken|^kitctl: state: /sys/class/pwm/pwmchip0/pwm3/enable holds 2, not 0 or 1$|mount --bind $work/two /sys/class/pwm/pwmchip0/pwm3/enable|umount /sys/class/pwm/pwmchip0/pwm3/enable"
  "tarnel|^kitctl: state: /sys/class/pwm/pwmchip0 does not exist$|empty_sys; mkdir -p $lcdbl_folder; echo 0 >$lcdbl|umount /sys"
  "tarnel|^kitctl: state: cannot read /sys/class/disp/disp/attr/lcdbl: No such file or directory$|empty_sys; mkdir -p $pwmchip0|umount /sys"
  "tarnel|^kitctl: state: /sys/class/gpio does not exist$|empty_sys; mkdir -p $pwmchip0|umount /sys"
  "tarnel|^gpio139 +7 +\? +\? +\?$|empty_sys; mkdir -p $pwmchip0|umount /sys"
  "vosken|^pwm3 +\? +\? +\? +\? +\?$|empty_sys; gpio_chip|umount /sys"
  "tarnel|^kitctl: state: /sys/module does not exist$|empty_sys; mkdir -p $pwmchip0|umount /sys"
  "tarnel|^gpio_keys +\? +/etc/gpio_keys\.ko$|empty_sys; mkdir -p $pwmchip0|umount /sys"
)
for row in "${cases[@]}"; do
  IFS='|' read -r board pattern break repair <<<"$row"
  eval "$break"
  state 1 "$pattern" --board "$board"
  eval "$repair"
done
# No board at all (a PC): one line that says so and how to reach a board, status 77. A board
# without the backlight is no board without its PWM chip and GPIO lines, whatever lcdbl says.
empty_sys
state 77 '^kitctl: state: this machine is no tarnel board \(no /sys/class/pwm/pwmchip0, no GPIO chip for lines 132 to 139, no /sys/class/disp/disp/attr/lcdbl\); run it on the board, or on the simulated one \(boardsim -- kitctl state, as root\) or the emulated one \(build/armhf/kernelboard/kernelboard -- build/armhf/tools/kitctl/kitctl state, in the kit.s source tree\)$'
mkdir -p "$lcdbl_folder"
echo 0 >"$lcdbl"
state 77 '^kitctl: state: this machine is no vosken board \(no /sys/class/pwm/pwmchip0, no GPIO chip for lines 132 to 139\); run it on the board, or on the simulated one \(boardsim -- kitctl state --board vosken, as root\)' --board vosken
if out=$("${kitctl[@]}" state --json 2>/dev/null); [[ $? == 1 && -n $out ]]; then pass; else fail "state --json with lcdbl alone: $out"; fi
umount /sys

# Another user may not read what root keeps to itself.
factory vosken_factory gpioInit
install -m 600 /dev/null "$work/private"
mkdir -m 700 "$work/private-folder"
mount --bind "$work/private" /sys/class/gpio/gpio133/value
mount --bind "$work/private-folder" /sys/module
saved_kitctl=("${kitctl[@]}")
kitctl=(setpriv --reuid=65534 --regid=65534 --clear-groups "${saved_kitctl[@]}")
state 1 '^kitctl: state: cannot read /sys/class/gpio/gpio133/value: Permission denied$' --board vosken
state 1 '^kitctl: state: cannot read /sys/module/gpio_keys/initstate: Permission denied$' --board vosken
state 1 '^gpio133 +2 +yes +out +\?$' --board vosken
state 1 '^rotary_encoder +\? +/etc/rotary_encoder\.ko$' --board vosken
"${kitctl[@]}" state --board vosken --json >"$work/unreadable.json" 2>/dev/null
status=$?
if python3 - "$work/unreadable.json" "$status" <<'PYTHON'; then pass; else fail "JSON of what cannot be read: $(cat "$work/unreadable.json")"; fi
import json, sys
state = json.load(open(sys.argv[1]))
assert sys.argv[2] == "1", sys.argv[2]
line = next(line for line in state["gpio"] if line["line"] == 133)
assert line == {"line": 133, "output": 2, "exported": True, "direction": "out", "value": None}, line
assert all(module["loaded"] is None for module in state["modules"]), state["modules"]
assert state["errors"] == ["cannot read /sys/class/gpio/gpio133/value: Permission denied"] + [
    "cannot read /sys/module/%s/initstate: Permission denied" % name
    for name in ("rotary_encoder_device", "rotary_encoder", "gpio_keys")], state["errors"]
PYTHON
kitctl=("${saved_kitctl[@]}")
umount /sys/module
umount /sys/class/gpio/gpio133/value

# ---- output that does not arrive, and usage ------------------------------------------------------
if out=$("${kitctl[@]}" state 2>&1 >/dev/full); [[ $? == 1 && $out == "kitctl: write error: No space left on device" ]]
then pass; else fail "state to a full device: $out"; fi
state 2 "^kitctl: state: unknown board 'rover' \(tarnel or vosken\)$" --board rover
state 2 "^kitctl: option '--board' needs a value$" --board
state 2 "^kitctl: state: unexpected argument 'now'$" now
state 2 "^kitctl: unknown option '--verbose'$" --verbose
state 0 '^Usage: kitctl state \[--board tarnel\|vosken\] \[--json\]$' --help

finish
