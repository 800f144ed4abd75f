#!/bin/bash
# SPDX-License-Identifier: MIT
# evemu recordings on the emulated board, as on the simulated one. kitctl keys on the board
# sees a session fed from the host (three key taps and two encoder steps, 0.3 s apart) while
# `kernelboard record` records the keys (--count) and the encoder (stopped by SIGINT), and
# Debian's evemu-record on the board records the keys too. evemu's own library reads all three,
# with the board's device names; our descriptions are evemu-describe's, line for line. The
# recordings replayed by `kernelboard feed --replay` give a second kitctl keys the same key
# values, and so does ours played by evemu-play on the board; evemu-record's, replayed into the
# simulated board, gives its reader the session's records. A malformed recording is refused
# with FILE:LINE and nothing is fed. One boot.
#   evemu_test.sh KERNELBOARD WORK_PARENT LIBDIR KITCTL BOARDSIM
set -uo pipefail
board=$1 work_parent=$2 libdir=$3 kitctl=$4 boardsim=$5
name=evemu-test-$$
here=$(dirname "$(realpath "$0")")
source "$here/../../testsupport/harness.sh"
source "$here/../../boards/tests/evemu_session.sh"
read_evemu=$here/../../boards/tests/evemu_read.py
cd "$work" || exit 1

# keys_run FILE [COUNT]: kitctl keys for COUNT (5) values into FILE, FILE.ready once it reads.
keys_run="keys_run() {
    $kitctl --libdir $libdir keys --count \${2:-5} --timeout 120 >\$1 2>\$1.err & keys=\$! i=0
    while ! grep -q 'following key values' \$1.err 2>/dev/null && [ \$i -lt 100 ]; do
      sleep 0.1; i=\$((i + 1)); done
    touch \$1.ready
  }"
"$board" --name "$name" --timeout 300 -- sh -c "$keys_run
  evemu-describe /dev/input/event1 >describe1; evemu-describe /dev/input/event2 >describe2
  evemu-record /dev/input/event2 guest.evemu 2>guest.err & recorder=\$!
  keys_run live; wait \$keys
  kill -INT \$recorder; wait \$recorder
  keys_run played; wait \$keys
  keys_run evemu-played 3; evemu-play /dev/input/event2 <keys.evemu; wait \$keys" \
  >board.out 2>board.err &
runner=$!
wait_for_kernel_board "$board" "$runner" "$name"
# wait_file FILE: up to 30 s for FILE.
wait_file() {
  for _ in $(seq 300); do [[ -e $1 ]] && return 0; sleep 0.1; done
  return 1
}

"$board" record --board "$name" --count 12 >keys.evemu 2>record.err &
counted=$!
"$board" record --board "$name" /dev/input/event1 >encoder.evemu 2>encoder.err &
interrupted=$!
wait_file live.ready || stop "kitctl keys did not start on the board: $(<board.err)"
sleep 2  # both recorders reading
feed() { "$board" feed --board "$name" "$@" || fail "feed $*"; sleep 0.3; }
feed --key KEY_UP
feed 1 EV_REL REL_X 1
feed --key KEY_LEFT
feed 2 EV_KEY KEY_END 1
feed 2 EV_KEY KEY_END 0
feed 1 EV_REL REL_X -1
wait "$counted" || fail "record --count ended with $?: $(<record.err)"
for _ in $(seq 100); do grep -q ' 0002 0000 -001' encoder.evemu && break; sleep 0.1; done
kill -INT "$interrupted"
wait "$interrupted" || fail "record stopped by SIGINT ended with $?: $(<encoder.err)"

expected_keys=$(session_keys 'kitboard keys') expected_encoder=$(session_encoder 'kitboard rotary encoder')
for check in 'keys expected_keys' 'encoder expected_encoder' 'guest expected_keys'; do
  read -r recording expectation <<<"$check"
  read=$(python3 "$read_evemu" "$recording.evemu" 2>&1) ||
    { fail "libevemu refuses $recording.evemu: $read"; continue; }
  [[ $(sed -E 's/^[0-9]+\.[0-9]{6} //' <<<"$read") == "${!expectation}" ]] && pass ||
    fail "libevemu reads $recording.evemu as: $read"
done

printf 'N: kitboard keys\nE: 0.000000 0001 0067 0001\nE: 0.5 0000 0000 0000\n' >bad.evemu
out=$("$board" feed --board "$name" --replay bad.evemu 2>&1)
status=$?
[[ $status == 1 && $out == 'kernelboard: bad.evemu:3: E: takes SEC.USEC (six digits of microseconds), TYPE and CODE (hex, to ffff) and VALUE (a 32-bit decimal): nothing was fed' ]] &&
  pass || fail "a malformed recording: status $status, $out"

wait_file played.ready || stop "the second kitctl keys did not start: $(<board.err)"
# Each recording's times are from its own first event: one after the other.
"$board" feed --board "$name" --replay keys.evemu || fail "replaying the keys failed"
"$board" feed --board "$name" --replay encoder.evemu || fail "replaying the encoder failed"
wait "$runner" || fail "the board's command failed: $(<board.err)"
for device in 1:encoder 2:keys; do
  described=$(grep -E '^[NIPB]:' "describe${device%:*}")
  [[ -n $described && $(grep -E '^[NIPB]:' "${device#*:}.evemu") == "$described" ]] && pass ||
    fail "our description of event${device%:*} is not evemu-describe's: $(cat "describe${device%:*}")"
done
values() { sed -E 's/^[0-9]+\.[0-9]{6} //' "$1"; }
by_device() { values "$1" | grep -v encoder; values "$1" | grep encoder; }
[[ $(values live) == "$session_values" ]] && pass || fail "the fed session gave kitctl: $(cat live live.err)"
[[ $(by_device played) == "$(by_device live)" ]] && pass ||
  fail "the replay gave kitctl: $(cat played played.err)"
[[ $(values evemu-played) == "$(values live | grep -v encoder)" ]] && pass ||
  fail "evemu-play of our recording gave kitctl: $(cat evemu-played evemu-played.err)"

# evemu-record's recording on the simulated board (of 24-byte records): the session's records.
"$boardsim" --quiet --record-size 24 -- sh -c "
  boardsim watch --count 12 2 >watched & w=\$!; i=0
  until [ \$i -ge 200 ] || ls -l /proc/\$w/fd 2>/dev/null | grep -q event2; do
    sleep 0.05; i=\$((i + 1))
  done
  boardsim feed --replay guest.evemu; wait" 2>simulated.err
status=$?
[[ $status == 0 && $(sed -E 's/^time [0-9.]+, //' watched) == "$(session_watched)" ]] && pass ||
  fail "evemu-record's recording on the simulated board (status $status): $(cat watched simulated.err)"
finish
