#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs panel_latency.py with Debian's python3 (Debian's Selenium) on the native build's
# boardsim, and on the emulated board too when the armhf build beside it has one.
# $1: the native build directory.
set -eu
build=${1:?usage: $0 NATIVE_BUILD_DIR}
script=${BASH_SOURCE%/*}/panel_latency.py
echo "simulated board:"
/usr/bin/python3 "$script" "$build/boardsim/boardsim"
runner=$build/../armhf/kernelboard/kernelboard
if [[ -x $runner ]]; then
  echo "emulated board:"
  /usr/bin/python3 "$script" --kernel "$(realpath "$runner")"
fi
