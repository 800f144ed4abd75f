#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks a transcript of the demonstration for the key values and board states each story must
# show: the lines below, whole, in this order (a few in any order, see below). Prints every
# line it misses; exit status 1 when any.
#   check_demo_transcript.sh TRANSCRIPT
set -u
transcript=$1

# Starting point: backlight level 3 (105), PWM level 1 (500000/200000) running. Encoder steps
# move the backlight by one level (level n writes 210 - 35 n); key values 3, 5, 7, 9 and 11
# select PWM levels 2 to 6.
ordered=$(cat <<'EOF'
host> panel: ready for key values
board: lcdbl 105 | pwm1 period 500000 duty_cycle 200000 enable 1
host> panel: key value 1 (encoder +1): brighter, backlight level 2 -> status 0
board: lcdbl 140 | pwm1 period 500000 duty_cycle 200000 enable 1
host> panel: key value 1 (encoder +1): brighter, backlight level 1 -> status 0
board: lcdbl 175 | pwm1 period 500000 duty_cycle 200000 enable 1
host> panel: key value 2 (encoder -1): dimmer, backlight level 2 -> status 0
board: lcdbl 140 | pwm1 period 500000 duty_cycle 200000 enable 1
host> panel: key value 3 (key 103 released): PWM level 2 -> status 0
board: lcdbl 140 | pwm1 period 500000 duty_cycle 300000 enable 1
host> panel: key value 5 (key 104 released): PWM level 3 -> status 0
board: lcdbl 140 | pwm1 period 600000 duty_cycle 200000 enable 1
host> panel: key value 7 (key 105 released): PWM level 4 -> status 0
board: lcdbl 140 | pwm1 period 600000 duty_cycle 300000 enable 1
host> panel: key value 9 (key 106 released): PWM level 5 -> status 0
board: lcdbl 140 | pwm1 period 600000 duty_cycle 400000 enable 1
host> panel: key value 11 (key 107 released): PWM level 6 -> status 0
board: lcdbl 140 | pwm1 period 700000 duty_cycle 400000 enable 1
md5sum -c app.md5:
host> crc: frame "123456789" under CRC-16/XMODEM: 0x31C3
host> crc: frame "123456789" under CRC-16/MODBUS: 0x4B37
board: pwm3 period - duty_cycle - enable -
board: gpio 132=unexported 133=unexported 134=unexported 135=unexported 136=unexported 137=unexported 138=unexported 139=unexported
board: modules loaded: none
host> c-pwm:init
host> factory: pwmInit -> status 0
host> c-pwm:lv1 on
host> factory: pwmLv1 -> status 0
host> factory: pwmOn -> status 0
board: pwm3 period 434782 duty_cycle 217391 enable 1
host> factory: gpioInit -> status 0
host> factory: gpio7On -> status 0
board: gpio 132=1 133=1 134=unexported 135=1 136=1 137=1 138=1 139=1
host> factory: insModEncoder -> status 0
board: modules loaded: /etc/rotary_encoder_device.ko /etc/rotary_encoder.ko /etc/gpio_keys.ko
host> c-pwm:off
host> factory: pwmOff -> status 0
host> factory: gpio7Off -> status 0
host> factory: gpioUnexport -> status 0
host> factory: rmModEncoder -> status 0
board: pwm3 period 434782 duty_cycle 217391 enable 0
board: gpio 132=unexported 133=unexported 134=unexported 135=unexported 136=unexported 137=unexported 138=unexported 139=unexported
board: modules loaded: none
macprobe> main get ble mac address is 0C1B2A3D4E5F
EOF
)

# The host's closing line, which may come before or after the last board state; the manifest
# of app/ (abc, a text line, an empty file) and md5sum agreeing with it.
anywhere=$(cat <<'EOF'
host> panel: answered 8 key values
host>   900150983cd24fb0d6963f7d28e17f72  app/etc/conf
host>   8804e9be46d7c7a92717b06486be7865  app/version
host>   d41d8cd98f00b204e9800998ecf8427e  app/data/empty
  app/etc/conf: OK
  app/version: OK
  app/data/empty: OK
EOF
)

missing=0
next=0
mapfile -t lines <"$transcript"
while IFS= read -r expected; do
  found=0
  while ((next < ${#lines[@]})); do
    if [[ ${lines[next]} == "$expected" ]]; then found=1; next=$((next + 1)); break; fi
    next=$((next + 1))
  done
  if ((!found)); then
    echo "$expected"
    missing=1
    next=0  # look for the rest from the top, so one miss does not hide every line after it
  fi
done <<<"$ordered"

while IFS= read -r expected; do
  grep -Fxq -- "$expected" "$transcript" || { echo "$expected (anywhere)"; missing=1; }
done <<<"$anywhere"
exit "$missing"
