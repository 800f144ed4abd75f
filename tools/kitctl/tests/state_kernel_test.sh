#!/bin/bash
# SPDX-License-Identifier: MIT
# kitctl state on the emulated board (a real kernel): one boot runs state_kernel_guest.sh,
# then the tables are held against the same golden files as on the simulated board, and the
# JSON documents against what the board reported of itself.
#   state_kernel_test.sh KERNELBOARD WORK_PARENT GOLDEN_DIR LIBDIR KITCTL BOARDS
# WORK_PARENT is a folder the board shares with this machine; BOARDS the board table's names,
# joined by commas.
set -uo pipefail
board=$1 work_parent=$2 golden=$3 libdir=$4 kitctl=$5 boards=$6
source "${BASH_SOURCE%/*}/../../../testsupport/harness.sh"

"$board" -- sh "$(dirname "$(realpath "$0")")/state_kernel_guest.sh" "$libdir" "$work" "$kitctl" "$boards"
status=$?
((status == 77)) && exit 77
((status == 0)) || fail "the board's run ended with status $status"

for table in fresh:fresh-tarnel session:session-vosken; do
  if cmp -s "$golden/${table#*:}.table" "$work/${table%%:*}.table"; then pass; else
    fail "against ${table#*:}.table:"$'\n'"$(diff "$golden/${table#*:}.table" "$work/${table%%:*}.table")"
  fi
done

for snapshot in fresh session; do
  if python3 - "$work" "$snapshot" "$boards" <<'PYTHON'; then pass; else fail "$snapshot: state against the board's own report"; fi
import json, re, sys
work, snapshot, boards = sys.argv[1], sys.argv[2], sys.argv[3].split(",")
report = open(f"{work}/{snapshot}.debugfs").read()
kernel_modules = {line.split()[0] for line in open(f"{work}/{snapshot}.modules")}
outputs = {int(m[1]): int(m[2]) for m in re.finditer(r"^gpio (\d+) out (\d)$", report, re.M)}
for board in boards:
    state = json.load(open(f"{work}/{snapshot}.{board}.json"))
    status = open(f"{work}/{snapshot}.{board}.status").read().strip()
    assert status == "0" and state["errors"] == [], (board, status, state["errors"])
    pwm = state["pwm"]
    m = re.search(rf"^pwm {pwm['channel']} period (\d+) duty (\d+) polarity (\w+) enabled (\d)$",
                  report, re.M)
    if pwm["exported"]:
        assert (pwm["period"], pwm["duty_cycle"], pwm["polarity"], pwm["enabled"]) == \
            (int(m[1]), int(m[2]), m[3], m[4] == "1"), (board, pwm, m[0])
    else:
        assert pwm["period"] is None and m[0].endswith("period 0 duty 0 polarity normal enabled 0"), (pwm, m[0])
    if "backlight" in state:
        assert state["backlight"]["lcdbl"] == int(re.search(r"^lcdbl (\d+)$", report, re.M)[1]), report
    for line in state["gpio"]:
        driven = (line["direction"], line["value"]) if line["direction"] == "out" else None
        assert driven == (("out", outputs[line["line"]]) if line["line"] in outputs else None), (line, report)
    for module in state["modules"]:
        assert module["loaded"] == (module["module"] in kernel_modules), (module, kernel_modules)
# The session really changed what the board reports.
if snapshot == "session":
    assert "pwm 3 period 400000 duty 160000 polarity normal enabled 1" in report, report
    assert re.search(r"^lcdbl 105$", report, re.M), report
    assert outputs == {132: 0, 133: 1, 135: 0, 136: 0, 137: 0, 138: 0, 139: 0}, outputs
    assert {"rotary_encoder_device", "rotary_encoder", "gpio_keys"} <= kernel_modules, kernel_modules
PYTHON
done

finish
