#!/bin/bash
# Runs bench_input_latency on the simulated board. $1: the native build directory.
set -eu
build=${1:?usage: $0 NATIVE_BUILD_DIR}
exec "$build/boardsim/boardsim" -- "$build/bench/bench_input_latency"
