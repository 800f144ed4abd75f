#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs board_input_latency on the simulated board. $1: the native build directory.
set -eu
build=${1:?usage: $0 NATIVE_BUILD_DIR}
exec "$build/boardsim/boardsim" -- "$build/bench/board_input_latency"
