#!/bin/bash
# SPDX-License-Identifier: MIT
# The emulated board's runner from the outside: a command's output and status come back, a
# hung guest is killed at the bound and reported with the console, nothing is left behind,
# and a board that cannot run says why and exits 77. A bad command line is refused before
# anything starts, paths with commas work, a relative shared folder and one whose path holds a
# pattern are mounted where they are, and the BLE peer ends on SIGTERM whatever it waits
# for, so the runner's clean-up cannot hang. With KERNEL (e.g. 6.12-rt), the board must have
# booted that kernel, and what does not depend on the kernel is left to the default's run.
#   runner_test.sh KERNELBOARD BLE-PEER [KERNEL]
set -uo pipefail
board=$1 peer=$2 kernel=${3:-}
source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
check() {
  [[ $2 == "$3" ]] || fail "$1: expected [$3], got [$2]"
}
# The runs' folders go below a folder of this test's own, so what they leave can be seen.
out=$work/out err=$work/err
export TMPDIR=$work

"$board" -- sh -c 'echo "to stdout"; echo "to stderr" >&2; cat /proc/sys/kernel/osrelease >&2; exit 3' >"$out" 2>"$err"
status=$?
if ((status == 77)); then cat "$err"; exit 77; fi
check "status" "$status" 3
check "stdout" "$(cat "$out")" "to stdout"
check "stderr" "$(head -n1 "$err")" "to stderr"
grep -q 'armmp$' "$err" || fail "not Debian's armmp kernel: $(cat "$err")"
if [[ -n $kernel ]]; then
  release=$(tail -n1 "$err")
  [[ $release == "${kernel%-rt}".* &&
    ( ($kernel == *-rt && $release == *-rt-*) || ($kernel != *-rt && $release != *-rt-*) ) ]] ||
    fail "kernel $kernel asked for, $release booted"
fi

start=${EPOCHREALTIME/./}
"$board" --timeout 5 -- sh -c 'sleep 600' >"$out" 2>"$err"
check "hung guest status" "$?" 124
elapsed=$((${EPOCHREALTIME/./} - start))
((elapsed >= 5000000)) || fail "a --timeout 5 board was killed after $elapsed µs"
grep -q 'did not finish within 5 s and was killed; console:' "$err" ||
  fail "no report of the hung guest: $(cat "$err")"

# Leaves nothing running and nothing behind: no qemu, no BLE peer, no run folder.
check "processes left" "$(pgrep -f "$work/kernelboard\." | wc -l)" 0
check "run folders left" "$(find "$work" -name 'kernelboard.*' | wc -l)" 0
if [[ -n $kernel ]]; then
  finish "all runner checks passed on kernel $kernel"
fi

"$(dirname "$0")/../kernelboard.sh" --image /nonexistent --ble-peer /bin/true -- true 2>"$err"
check "skip status" "$?" 77
check "skip reason" "$(cat "$err")" "kernelboard: skipped: no board image in /nonexistent (build it first)"
"$(dirname "$0")/../kernelboard.sh" --image "$work" --kernel 6.12 --ble-peer /bin/true -- true 2>"$err"
check "kernel not prepared: status" "$?" 77
grep -q "^kernelboard: skipped: no board image for kernel 6.12 in $work" "$err" ||
  fail "no reason for the missing kernel: $(cat "$err")"
"$(dirname "$0")/../kernelboard.sh" --image "$work" --kernel ../6.12 --ble-peer /bin/true -- true 2>"$err"
check "kernel name not a series: status" "$?" 2

# Refused before anything starts, with the reason; a --timeout is never evaluated.
touched=$work/touched
mkdir "$work/with blank"
refusals=(
  "2|kernelboard: --timeout 'BASH_VERSINFO[\$(touch $touched)0]' is not 1 to 86400 seconds|--timeout|BASH_VERSINFO[\$(touch $touched)0]"
  "2|kernelboard: --timeout '0' is not 1 to 86400 seconds|--timeout|0"
  "2|kernelboard: option --timeout needs a value|--timeout"
  "2|kernelboard: --share '$work/with blank': the board cannot share a folder whose path holds blanks|--share|$work/with blank"
  "2|kernelboard: --share '$work/none' is not a folder|--share|$work/none"
  "2|kernelboard-ble: --ble-split-ms 'x' is not 0 to 60000 milliseconds|--ble-split-ms|x"
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r -a fields <<<"$refusal"
  timeout -k 5 60 "$board" "${fields[@]:2}" -- true >"$out" 2>"$err"
  check "status of ${fields[*]:2}" "$?" "${fields[0]}"
  check "message of ${fields[*]:2}" "$(head -n1 "$err")" "${fields[1]}"
done
[[ -e $touched ]] && fail "--timeout was evaluated"

# Commas, qemu's option separator, in a shared folder's path and in the run folder's; a
# folder shared as '.'; a '*' in its path, which matches the folder shared before it.
comma=$work/a,b
mkdir "$comma" "$comma*"
echo "the folder the pattern matches" >"$comma/file"
echo "read through a comma" >"$comma*/file"
(cd "$comma*" && TMPDIR=$comma timeout -k 5 300 "$board" --share "$comma" --share . -- cat file) \
  >"$out" 2>"$err"
check "status with commas" "$?" 0
check "output with commas" "$(cat "$out")" "read through a comma"

# The BLE peer waiting for qemu, which never connects, ends on SIGTERM.
"$peer" "$work/ble.sock" "$work/ble-received.log" "$work/ble-sent.log" &
peer_pid=$!
for _ in $(seq 100); do [[ -S $work/ble.sock ]] && break; sleep 0.05; done
kill -TERM "$peer_pid"
timeout 10 tail --pid="$peer_pid" -f /dev/null
check "BLE peer ended by SIGTERM before qemu connected" "$(kill -0 "$peer_pid" 2>/dev/null && echo running)" ""
kill -KILL "$peer_pid" 2>/dev/null
wait "$peer_pid" 2>/dev/null

check "processes left at the end" "$(pgrep -f "$work/kernelboard\." | wc -l)" 0
check "run folders left at the end" "$(find "$work" -name 'kernelboard.*' | wc -l)" 0

finish "all runner checks passed"
