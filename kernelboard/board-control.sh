#!/bin/bash
# SPDX-License-Identifier: MIT
# `kernelboard feed|record|watch|events|trace|env|dump|reset|exec --board NAME ...` on the host: checks the request and
# hands it to the named board's agent over the board's request channel (CLIENT,
# kernelboard-request), which relays the answer as it comes: output, error output and exit
# status.
#   board-control.sh CLIENT SUBCOMMAND [OPTIONS] [ARGS...]
set -uo pipefail
here=$(dirname "$0")
. "$here/board-registry.sh"

usage_error() {
  echo "kernelboard: $*" >&2
  echo "Try 'kernelboard --help'." >&2
  exit 2
}
failed() {
  echo "kernelboard: $*" >&2
  exit 1
}

# number TEXT MIN MAX: TEXT as C's strtol reads it (decimal, 0x hex, leading-zero octal),
# checked as text first, within MIN to MAX; prints it in decimal.
number() {
  [[ $1 =~ ^-?(0[xX][0-9a-fA-F]{1,8}|0[0-7]{0,11}|[1-9][0-9]{0,10})$ ]] || return 1
  local value=$(($1))
  ((value >= $2 && value <= $3)) || return 1
  printf '%d' "$value"
}
# name_or_number TEXT: a number from 0 to 65535 in decimal, or TEXT itself when it has the form
# of a name (EV_KEY, KEY_UP), which the board looks up.
name_or_number() {
  number "$1" 0 65535 || { [[ $1 =~ ^[A-Z][A-Z0-9_]{0,31}$ ]] && printf '%s' "$1"; }
}

client=$1 command=$2
shift 2
case $command in
  feed) allowed='--board --record-size --key --replay --fast' ;;
  record) allowed='--board --count' ;;
  exec) allowed='--board --timeout' ;;
  watch) allowed='--board --count' ;;
  events) allowed='--board --follow' ;;
  trace) allowed='--board --vcd' ;;
  *) allowed='--board' ;;
esac
board='' record_size='' timeout=300 have_board=0 key='' count='' vcd=''
have_key=0 follow=0 replay='' have_replay=0 fast=0
while (($#)); do
  case $1 in
    -h | --help) cat "$here/kernelboard-help.txt"; exit 0 ;;
    --) shift; break ;;
    --*) ;;
    *) break ;;
  esac
  [[ " $allowed " == *" $1 "* ]] || usage_error "unknown option '$1'"
  if [[ $1 == --follow || $1 == --fast ]]; then
    [[ $1 == --follow ]] && follow=1 || fast=1
    shift
    continue
  fi
  (($# >= 2)) || usage_error "option '$1' needs a value"
  case $1 in
    --board) board=$2 have_board=1 ;;
    --record-size) record_size=$2 ;;
    --key) key=$2 have_key=1 ;;
    --timeout) timeout=$2 ;;
    --count) count=$2 ;;
    --vcd) vcd=$2 ;;
    --replay) replay=$2 have_replay=1 ;;
  esac
  shift 2
done

# device_number DEVICE: 1 or 2 for the board's event devices, else a usage error.
device_number() {
  case $1 in
    1 | 2 | /dev/input/event1 | /dev/input/event2) device=${1: -1} ;;
    *) usage_error "$command: DEVICE '$1' is not 1, 2, /dev/input/event1 or /dev/input/event2" ;;
  esac
}

# check_count NOUN: --count, when given, is 1 to 1000000 of NOUN, else a usage error.
check_count() {
  [[ -z $count || ($count =~ ^[0-9]{1,7}$ && 10#$count -ge 1 && 10#$count -le 1000000) ]] ||
    usage_error "--count '$count' is not 1 to 1000000 $1"
}

case $command in
  feed)
    ((fast && !have_replay)) && usage_error "feed --fast needs --replay FILE"
    if ((have_replay)); then
      ((have_key)) && usage_error "feed takes --key or --replay, not both"
      (($# <= 1)) || usage_error "feed --replay takes one DEVICE at most, not $# arguments"
      device=''
      (($# == 1)) && device_number "$1"
      # The recording is read and checked on the host, after the board is found.
      words=()
    elif ((have_key)); then
      (($# == 0)) || usage_error "feed --key takes no DEVICE TYPE CODE VALUE"
      code=$(name_or_number "$key") || usage_error "feed: --key '$key' is not a key's name or code"
      device=2
      words=(kernelboard feed --key "$code")
    else
      (($# == 4)) || usage_error "feed needs DEVICE TYPE CODE VALUE, not $# arguments"
      device_number "$1"
      type=$(name_or_number "$2") && code=$(name_or_number "$3") &&
        value=$(number "$4" -2147483648 2147483647) ||
        usage_error "feed: TYPE and CODE are 0 to 65535 or names of them (EV_KEY KEY_UP), VALUE a 32-bit integer"
      words=(kernelboard feed "$device" "$type" "$code" "$value")
    fi
    [[ -z $record_size || $record_size == 16 || $record_size == 24 ]] ||
      usage_error "--record-size '$record_size' is not 16 or 24"
    bound=120
    ;;
  record)
    check_count events
    (($# <= 1)) || usage_error "record takes one DEVICE at most, not $# arguments"
    # The keys by default, as feed --key.
    device=2
    (($# == 1)) && device_number "$1"
    words=(kernelboard watch ${count:+--count "$((10#$count))"} "$device")
    # A recording goes on until it has its events or is stopped.
    bound=86400
    ;;
  watch)
    check_count records
    (($# == 1)) || usage_error "watch needs one DEVICE, not $# arguments"
    device_number "$1"
    words=(kernelboard watch ${count:+--count "$((10#$count))"} "$device")
    # Records come when someone feeds them: the watch waits as long as an exec may.
    bound=$((10#$timeout))
    ;;
  events)
    (($# == 0)) || usage_error "events: unexpected argument '$1'"
    words=(kernelboard events)
    # A follower follows the board for as long as a board may run.
    bound=120
    ((follow)) && words+=(--follow) bound=86400
    ;;
  trace)
    (($# == 0)) || usage_error "trace: unexpected argument '$1'"
    [[ -n $vcd ]] || usage_error "trace: give the trace's file: --vcd FILE"
    # The board's stream followed from its start until the board stops.
    words=(kernelboard events --follow)
    bound=86400
    ;;
  env | dump | reset)
    (($# == 0)) || usage_error "$command: unexpected argument '$1'"
    words=(kernelboard "$command")
    bound=120
    ;;
  exec)
    (($#)) || usage_error "exec: missing COMMAND to run"
    [[ $timeout =~ ^[0-9]{1,5}$ ]] && ((10#$timeout >= 1 && 10#$timeout <= 86400)) ||
      usage_error "--timeout '$timeout' is not 1 to 86400 seconds"
    bound=$((10#$timeout))
    words=("$@")
    ;;
esac

((have_board)) ||
  usage_error "$command: not inside a board; run it from the board's COMMAND or give --board NAME"
valid_board_name "$board" || usage_error "--board '$board' is not a board name"
run=$(board_run_folder "$board") || failed "$board: no board of that name is running"
# The emulated board is a 32-bit one: its readers take 16-byte records.
[[ -z $record_size || $record_size == 16 ]] ||
  usage_error "/dev/input/event$device: the board takes 16-byte records; a $record_size-byte record is refused"

[[ -x $client ]] || failed "the request client $client is missing (build the native preset first)"
kind=request folder=/
evemu=${client%/*}/kernelboard-evemu
if [[ $command == feed && $have_replay == 1 || $command == record ]]; then
  [[ -x $evemu ]] || failed "the recordings' helper $evemu is missing (build the native preset first)"
fi
if [[ $command == feed && $have_replay == 1 ]]; then
  # Checked whole before anything is fed; the board plays it with its timing: the bound
  # covers the recording's length.
  plan=$("$evemu" plan "$replay" $device) || exit
  mapfile -t events <<<"$plan"
  device=${events[0]}
  total=0
  for event in "${events[@]:1}"; do total=$((total + ${event%% *})); done
  ((fast)) && total=0
  words=(kernelboard replay "$device" "$fast" "${events[@]:1}")
  bound=$((120 + total / 1000000))
fi
if [[ $command == record ]]; then
  kernel=$("$client" "$run/channel" "$board" 120 request / -- kernelboard exec uname -r) ||
    failed "$board: the board's kernel release cannot be read"
  exec "$evemu" record "$device" "$kernel" -- "$client" "$run/channel" "$board" "$bound" "$kind" \
    "$folder" -- "${words[@]}"
fi
# exec runs in the caller's folder, or in the board's / where the board has no such folder.
[[ $command == exec ]] && kind=exec folder=$PWD
# The agent answers once the board has booted; the bound covers that wait too. The words go
# as they are, never through a shell. A trace's writer (beside the client) creates FILE, runs
# the client and ends it with the trace.
if [[ $command == trace ]]; then
  writer=${client%/*}/kernelboard-vcd
  [[ -x $writer ]] || failed "the trace writer $writer is missing (build the native preset first)"
  exec "$writer" "$vcd" -- "$client" "$run/channel" "$board" "$bound" "$kind" "$folder" -- "${words[@]}"
fi
exec "$client" "$run/channel" "$board" "$bound" "$kind" "$folder" -- "${words[@]}"
