#!/bin/bash
# SPDX-License-Identifier: MIT
# What a whole run's VCD trace costs: a factory session (one kitctl call of ten tarnel_factory
# operations, from the board's start to its stop) on the simulated board, without and with
# --trace-vcd, taken in turns in one run so that the machine's load falls on both alike.
# Prints each median and their ratio (goal: at most 1.05). $1: the native build directory.
set -eu
build=${1:?usage: $0 NATIVE_BUILD_DIR}
boardsim=$build/boardsim/boardsim kitctl=$build/tools/kitctl/kitctl
rounds=${TRACE_BENCH_ROUNDS:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
session=("$kitctl" tarnel_factory pwmInit pwmLv3 pwmOn gpioInit gpio1On gpio2On gpio1Off
  insModEncoder rmModEncoder pwmOff)

# One run's wall time in microseconds.
run() {
  local start end
  start=$(date +%s%6N)
  # The session's second export is refused (EBUSY) as on any board: its message is no figure.
  "$boardsim" --quiet --record-size 24 "$@" -- "${session[@]}" >/dev/null 2>&1
  end=$(date +%s%6N)
  echo $((end - start))
}

run >/dev/null  # the first run warms the page cache for both
for ((i = 0; i < rounds; i++)); do
  run >>"$work/plain"
  run --trace-vcd "$work/trace.vcd" >>"$work/traced"
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
plain=$(median "$work/plain") traced=$(median "$work/traced")
echo "factory session on the simulated board, median of $rounds runs each:"
echo "  without --trace-vcd  $plain us"
echo "  with --trace-vcd     $traced us ($(stat -c %s "$work/trace.vcd") bytes of VCD)"
awk -v a="$plain" -v b="$traced" 'BEGIN { printf "  ratio traced/plain  %.3f (goal <= 1.05)\n", b / a }'
