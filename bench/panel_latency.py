#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The panel's figures on a simulated board, measured in Debian's headless Chromium: the time
from a sysfs write on the board to the page showing it (200 writes), the time from a click on a
key to the record on the board's event device (50 clicks), and the CPU an idle panel takes with
a page open (10 s).
    panel_latency.py BOARDSIM"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'boards',
                                'panel', 'tests'))
import panel_harness as harness  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

WRITES, CLICKS, IDLE_SECONDS = 200, 50, 10

# On the board: a duty cycle of its own for every write, each with the wall clock just before it.
WRITER = f'''
import time
channel = "/sys/class/pwm/pwmchip0/pwm1/"
open("/sys/class/pwm/pwmchip0/export", "w").write("1")
open(channel + "period", "w").write("1000000")
for i in range({WRITES}):
    stamp = time.time()
    with open(channel + "duty_cycle", "w") as f:
        f.write(str(1000 + i))
    print(1000 + i, stamp, flush=True)
    time.sleep(0.02)
'''

# On the board: the wall clock when each key record reaches a reader of the key device.
READER = f'''
import struct, sys, time
with open("/dev/input/event2", "rb", buffering=0) as device:
    print("ready", flush=True)
    seen = 0
    while seen < {2 * CLICKS}:
        record = device.read(24)
        _, _, kind, code, value = struct.unpack("qqHHi", record)
        if kind == 1:
            print(value, time.time(), flush=True)
            seen += 1
'''

# In the page: when each new duty cycle is in the document, and when each mouse press happens.
OBSERVE = '''
window.shownAt = [];
window.pressedAt = [];
const duty = document.getElementById('pwm-duty');
new MutationObserver(() => shownAt.push([duty.textContent, performance.timeOrigin + performance.now()]))
  .observe(duty, {childList: true, characterData: true, subtree: true});
document.addEventListener('mousedown', () => pressedAt.push(performance.timeOrigin + performance.now()), true);
'''


def summary(what, milliseconds):
    milliseconds = sorted(milliseconds)
    p95 = milliseconds[max(0, round(0.95 * len(milliseconds)) - 1)]
    print(f'{what}: median {statistics.median(milliseconds):.1f} ms, 95th percentile '
          f'{p95:.1f} ms, max {milliseconds[-1]:.1f} ms over {len(milliseconds)}')


def cpu_seconds(pids):
    ticks = 0
    for pid in pids:
        with open(f'/proc/{pid}/stat') as stat:
            fields = stat.read().rsplit(')', 1)[1].split()
        ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf('SC_CLK_TCK')


def panel_processes(panel):
    pid = panel.process.pid
    with open(f'/proc/{pid}/task/{pid}/children') as children:
        return [pid] + [int(child) for child in children.read().split()]


def main():
    boardsim = sys.argv[1]
    board = harness.Board(boardsim, f'panel-bench-{os.getpid()}')
    panel = harness.Panel(boardsim, board.name)
    driver = harness.chromium()
    try:
        harness.open_panel(driver, panel)
        driver.execute_script(OBSERVE)
        written = board.run('/usr/bin/python3', '-c', WRITER, timeout=60)
        time.sleep(0.5)
        shown = {int(text): at for text, at in driver.execute_script('return shownAt')
                 if text.isdigit()}
        latencies = [shown[int(value)] - float(stamp) * 1000
                     for value, stamp in (line.split() for line in written.splitlines())
                     if int(value) in shown]
        print(f'{len(latencies)} of {WRITES} writes shown')
        summary('sysfs write to the page showing it', latencies)

        reader = board.start('/usr/bin/python3', '-c', READER)
        if reader.stdout.readline().strip() != 'ready':
            raise SystemExit(f'the reader did not start: {reader.stderr.read()}')
        key = driver.find_element(By.CSS_SELECTOR, '#keys button[data-code="104"]')
        for _ in range(CLICKS):
            ActionChains(driver).click(key).perform()
            time.sleep(0.02)
        records = [line.split() for line in reader.communicate(timeout=30)[0].splitlines()]
        pressed = driver.execute_script('return pressedAt')
        reached = [float(stamp) * 1000 for value, stamp in records if value == '1']
        summary('click to the record on the event device',
                [at - press for press, at in zip(pressed, reached)])

        processes = panel_processes(panel)
        before = cpu_seconds(processes)
        time.sleep(IDLE_SECONDS)
        used = cpu_seconds(processes) - before
        print(f'idle panel with a page open: {100 * used / IDLE_SECONDS:.2f} % of one core '
              f'({used:.2f} s of CPU in {IDLE_SECONDS} s)')
    finally:
        harness.quit_chromium(driver)
        panel.stop()
        board.stop()


main()
