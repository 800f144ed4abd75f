#!/bin/bash
# SPDX-License-Identifier: MIT
# evemu recordings on the simulated board. A fed session (three key taps and two encoder
# steps, 0.15 s apart) is recorded from outside by `record --count` (keys), one stopped by
# SIGINT (encoder) and one by SIGTERM (keys); evemu's own library reads each without a device
# and finds the board's device and every event. Replayed with their timing into a fresh board,
# they give kitctl keys there the key values the session gave it; replayed --fast into a board
# of the other record size, the same records. Malformed recordings are refused with FILE:LINE
# and nothing fed.
#   evemu_test.sh BOARDSIM KITCTL LIBDIR
set -u
boardsim=$1 kitctl=$2 libdir=$3
here=${BASH_SOURCE%/*}
source "$here/../../testsupport/harness.sh"
source "$here/../../boards/tests/evemu_session.sh"
read_evemu=$here/../../boards/tests/evemu_read.py
recorded=evemu-rec-$$ played=evemu-play-$$ small=evemu-16-$$

# keys_then SCRIPT: kitctl keys for five values in the board, its output in $work/keys.$board,
# and once it reads, SCRIPT; ends with the key values.
keys_then() {
  echo "$kitctl --libdir $libdir keys --count 5 --timeout 20 >$work/keys.\$BOARD 2>$work/keys-err.\$BOARD &
    i=0; while ! grep -q 'following key values' $work/keys-err.\$BOARD 2>/dev/null && [ \$i -lt 100 ]; do
      sleep 0.1; i=\$((i + 1)); done
    $1
    wait"
}
values() { sed -E 's/^[0-9]+\.[0-9]{6} //' "$work/keys.$1"; }

# ---- a fed session, recorded ---------------------------------------------------------------
session='i=0; while [ ! -e '$work'/go ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  boardsim feed --key KEY_UP; sleep 0.15
  boardsim feed 1 EV_REL REL_X 1; sleep 0.15
  boardsim feed --key KEY_LEFT; sleep 0.15
  boardsim feed 2 EV_KEY KEY_END 1; sleep 0.15
  boardsim feed 2 EV_KEY KEY_END 0; sleep 0.15
  boardsim feed 1 EV_REL REL_X -1'
# The board runs on until the recorders have been stopped.
BOARD=recorded "$boardsim" --quiet --name "$recorded" --record-size 24 -- sh -c "$(keys_then "$session")
  i=0; while [ ! -e $work/finish ] && [ \$i -lt 100 ]; do sleep 0.1; i=\$((i + 1)); done" \
  2>"$work/board.err" &
board=$!
wait_for_board "$boardsim" "$board" "$recorded" || stop "the recording board did not answer"
"$boardsim" record --board "$recorded" --count 12 >"$work/keys.evemu" 2>"$work/record.err" &
counted=$!
"$boardsim" record --board "$recorded" 1 >"$work/encoder.evemu" 2>"$work/encoder.err" &
interrupted=$!
"$boardsim" record --board "$recorded" /dev/input/event2 >"$work/term.evemu" 2>"$work/term.err" &
terminated=$!
sleep 0.3
touch "$work/go"
wait "$counted" || fail "record --count ended with $?: $(<"$work/record.err")"
wait_for "$work/encoder.evemu" '^E: .* 0002 0000 -001' || fail "the encoder's recording lacks the step back"
kill -INT "$interrupted"
kill -TERM "$terminated"
wait "$interrupted" || fail "record stopped by SIGINT ended with $?: $(<"$work/encoder.err")"
wait "$terminated" || fail "record stopped by SIGTERM ended with $?: $(<"$work/term.err")"
touch "$work/finish"
wait "$board" || fail "the recording board's command failed: $(<"$work/board.err")"

expected_keys=$(session_keys gpio-keys) expected_encoder=$(session_encoder rotary-encoder)
for check in 'keys expected_keys' 'term expected_keys' 'encoder expected_encoder'; do
  read -r recording expectation <<<"$check"
  file=$work/$recording.evemu expected=${!expectation}
  read=$(python3 "$read_evemu" "$file" 2>&1) || { fail "libevemu refuses $file: $read"; continue; }
  events=$(sed -E 's/^[0-9]+\.[0-9]{6} //' <<<"$read")
  [[ $events == "$expected" ]] && pass || fail "libevemu reads $file as: $read"
  # Times from a microsecond before the first event, in order; the session's gaps in them.
  times=$(grep -Eo '^[0-9]+\.[0-9]{6}' <<<"$read" | tr -d .)
  [[ $(head -1 <<<"$times") == 0000001 && $(sort -n <<<"$times") == "$times" &&
    10#$(tail -1 <<<"$times") -ge 300000 ]] && pass || fail "the times in $file: $times"
done
head -1 "$work/keys.evemu" | grep -qx '# EVEMU 1.3' && pass || fail "no '# EVEMU 1.3' line first"

# ---- replayed with its timing into a fresh board: the same key values ----------------------
# Each recording's times are from its own first event: the two are played one after the
# other, so each device's values come in the session's order.
replay="boardsim feed --replay $work/keys.evemu && boardsim feed --replay $work/encoder.evemu"
BOARD=played "$boardsim" --quiet --name "$played" --record-size 24 -- sh -c "$(keys_then "$replay")" \
  2>"$work/played.err"
status=$?
[[ $(values recorded) == "$session_values" ]] ||
  fail "the fed session gave kitctl: $(cat "$work/keys.recorded" "$work/keys-err.recorded")"
by_device() { values "$1" | grep -v encoder; values "$1" | grep encoder; }
[[ $status == 0 && $(by_device played) == "$(by_device recorded)" ]] && pass ||
  fail "the replay (status $status) gave kitctl: $(cat "$work/keys.played" "$work/keys-err.played" "$work/played.err")"

# ---- --fast into a board of 16-byte records, a DEVICE over the N: line ---------------------
sed 's/^N: gpio-keys$/N: some other keyboard/' "$work/keys.evemu" >"$work/renamed.evemu"
"$boardsim" --quiet --name "$small" --record-size 16 -- sh -c "
  boardsim watch --count 12 2 >$work/watched & w=\$!; i=0
  until [ \$i -ge 200 ] || ls -l /proc/\$w/fd 2>/dev/null | grep -q event2; do
    sleep 0.05; i=\$((i + 1))
  done
  boardsim feed --replay $work/renamed.evemu --fast 2; wait" 2>"$work/small.err"
status=$?
watched=$(sed -E 's/^time [0-9.]+, //' "$work/watched")
[[ $status == 0 && $watched == "$(session_watched)" ]] && pass ||
  fail "--fast on a 16-byte board (status $status): $watched $(<"$work/small.err")"

# ---- refused recordings: FILE:LINE, nothing fed --------------------------------------------
good='N: gpio-keys
E: 0.000000 0001 0067 0001
E: 0.000000 0000 0000 0000'
# name|file's text|DEVICE|status|message after "boardsim: "
refusals=(
  "short time|$good"$'\nE: 0.5 0001 0067 0000|2|1|FILE:4: E: takes SEC.USEC (six digits of microseconds), TYPE and CODE (hex, to ffff) and VALUE (a 32-bit decimal): nothing was fed'
  "hex value|$good"$'\nE: 0.100000 0001 0067 0x1|2|1|FILE:4: E: takes SEC.USEC (six digits of microseconds), TYPE and CODE (hex, to ffff) and VALUE (a 32-bit decimal): nothing was fed'
  "time back|$good"$'\nE: 1.000000 0001 0067 0000\nE: 0.999999 0000 0000 0000|2|1|FILE:5: its time is before the previous event'"'"'s: nothing was fed'
  "not evemu|$good"$'\nX: 1|2|1|FILE:4: is not an evemu line (N:, I:, P:, B:, A:, L:, S:, E: or a # comment): nothing was fed'
  "late bits|$good"$'\nB: 01 00|2|1|FILE:4: B: describes the device after its events: nothing was fed'
  "bad id|N: gpio-keys"$'\nI: 0019 zz 0 0|2|1|FILE:2: I: takes four hex numbers (bus, vendor, product, version): nothing was fed'
  "two names|N: gpio-keys"$'\nN: rotary-encoder||1|FILE:2: a second N: line (a recording is of one device): nothing was fed'
  "other name|N: some mouse"$'\nE: 0.000000 0002 0000 0001||1|FILE:1: names the device '"'"'some mouse'"'"', none of the board'"'"'s (rotary-encoder, gpio-keys): give DEVICE; nothing was fed'
  "no name|E: 0.000000 0002 0000 0001||1|FILE: has no N: line naming its device: give DEVICE; nothing was fed"
)
"$boardsim" --quiet --name "$small" --record-size 24 -- sh -c "
  i=0; while [ ! -e $work/refused ] && [ \$i -lt 300 ]; do sleep 0.1; i=\$((i + 1)); done" \
  2>"$work/board.err" &
board=$!
wait_for_board "$boardsim" "$board" "$small" || stop "the board for refusals did not answer"
for case in "${refusals[@]}"; do
  IFS='|' read -r what text device want message <<<"${case//$'\n'/\\n}"
  file=$work/bad.evemu
  printf '%b\n' "$text" >"$file"
  out=$("$boardsim" feed --board "$small" --replay "$file" $device 2>&1)
  status=$?
  [[ $status == "$want" && $out == "boardsim: ${message//FILE/$file}" ]] && pass ||
    fail "$what: status $status, $out"
done
for usage in '--fast 2' "--replay $work/bad.evemu --key KEY_UP" "--replay $work/bad.evemu 1 2"; do
  # shellcheck disable=SC2086
  "$boardsim" feed --board "$small" $usage 2>/dev/null
  status=$?
  [[ $status == 2 ]] && pass || fail "feed $usage: status $status, not 2"
done
"$boardsim" feed --board "$small" --replay "$work/missing.evemu" 2>"$work/missing.err"
[[ $? == 1 && $(<"$work/missing.err") == "boardsim: $work/missing.evemu: No such file or directory" ]] &&
  pass || fail "a missing recording: $(<"$work/missing.err")"
fed=$("$boardsim" events --board "$small" | grep -c ' input-write ')
[[ $fed == 0 ]] && pass || fail "refused recordings fed $fed records"
touch "$work/refused"
wait "$board"
finish
