#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs panel_latency.py with Debian's python3 (Debian's Selenium) on the native build's
# boardsim. $1: the native build directory.
set -eu
build=${1:?usage: $0 NATIVE_BUILD_DIR}
exec /usr/bin/python3 "${BASH_SOURCE%/*}/panel_latency.py" "$build/boardsim/boardsim"
