#!/bin/bash
# SPDX-License-Identifier: MIT
# The emulated board's runner from the outside: a command's output and status come back, a
# hung guest is killed at the bound and reported with the console, nothing is left behind,
# and a board that cannot run says why and exits 77. With KERNEL (e.g. 6.12-rt), the board
# must have booted that kernel.
#   runner_test.sh KERNELBOARD [KERNEL]
set -uo pipefail
board=$1 kernel=${2:-}
failures=0
check() {
  if [[ $2 != "$3" ]]; then
    echo "FAIL: $1: expected [$3], got [$2]"
    failures=$((failures + 1))
  fi
}
# The runs' folders go below a folder of this test's own, so what they leave can be seen.
runs=$(mktemp -d)
out=$runs/out err=$runs/err
trap 'rm -rf "$runs"' EXIT
export TMPDIR=$runs

"$board" -- sh -c 'echo "to stdout"; echo "to stderr" >&2; cat /proc/sys/kernel/osrelease >&2; exit 3' >"$out" 2>"$err"
status=$?
if ((status == 77)); then cat "$err"; exit 77; fi
check "status" "$status" 3
check "stdout" "$(cat "$out")" "to stdout"
check "stderr" "$(head -n1 "$err")" "to stderr"
grep -q 'armmp$' "$err" || { echo "FAIL: not Debian's armmp kernel: $(cat "$err")"; failures=$((failures + 1)); }
if [[ -n $kernel ]]; then
  release=$(tail -n1 "$err")
  [[ $release == "${kernel%-rt}".* &&
    ( ($kernel == *-rt && $release == *-rt-*) || ($kernel != *-rt && $release != *-rt-*) ) ]] ||
    { echo "FAIL: kernel $kernel asked for, $release booted"; failures=$((failures + 1)); }
fi

"$board" --timeout 5 -- sh -c 'sleep 600' >"$out" 2>"$err"
check "hung guest status" "$?" 124
grep -q 'did not finish within 5 s and was killed; console:' "$err" ||
  { echo "FAIL: no report of the hung guest: $(cat "$err")"; failures=$((failures + 1)); }

# Leaves nothing running and nothing behind: no qemu, no BLE peer, no run folder.
check "processes left" "$(pgrep -f "$runs/kernelboard\." | wc -l)" 0
check "run folders left" "$(find "$runs" -name 'kernelboard.*' | wc -l)" 0

"$(dirname "$0")/../kernelboard.sh" --image /nonexistent --ble-peer /bin/true -- true 2>"$err"
check "skip status" "$?" 77
check "skip reason" "$(cat "$err")" "kernelboard: skipped: no board image in /nonexistent (build it first)"
"$(dirname "$0")/../kernelboard.sh" --image "$runs" --kernel 6.12 --ble-peer /bin/true -- true 2>"$err"
check "kernel not prepared: status" "$?" 77
grep -q "^kernelboard: skipped: no board image for kernel 6.12 in $runs" "$err" ||
  { echo "FAIL: no reason for the missing kernel: $(cat "$err")"; failures=$((failures + 1)); }
"$(dirname "$0")/../kernelboard.sh" --image "$runs" --kernel ../6.12 --ble-peer /bin/true -- true 2>"$err"
check "kernel name not a series: status" "$?" 2

((failures == 0)) && echo "all runner checks passed"
exit $((failures != 0))
