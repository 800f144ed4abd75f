#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The panel's figures, measured in Debian's headless Chromium: the time from a sysfs write on
the board to the page showing it (200 writes), the time from a click on a key to the record on
the board's event device (50 clicks), and the CPU an idle panel takes with a page open (10 s).
On the simulated board (RUNNER is boardsim) both times are taken against the board's own
clock, which is the host's. The emulated board's clock is not the host's, so with --kernel
(RUNNER the build's kernelboard runner) each write is timed from the moment the host asks the
board for it (a request over the board's channel, whose round trip is given beside it) and each
click up to the answer to its input request, which comes once the board module has taken the
record: both are upper bounds.
    panel_latency.py [--kernel] RUNNER"""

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

# One write, for the emulated board, asked for from the host.
KERNEL_WRITE = 'echo {} > /sys/class/pwm/pwmchip0/pwm1/duty_cycle'
KERNEL_SETUP = ('echo 1 > /sys/class/pwm/pwmchip0/export && '
                'echo 1000000 > /sys/class/pwm/pwmchip0/pwm1/period')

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


def panel_processes(pid):
    """The panel and every process it started (on the emulated board, its stream follower)."""
    with open(f'/proc/{pid}/task/{pid}/children') as children:
        return [pid] + [p for child in children.read().split() for p in panel_processes(int(child))]


def kernel_writes(board):
    """200 writes, each asked for from the host: its duty cycle, when it was asked for and
    how long the request took."""
    board.run('sh', '-c', KERNEL_SETUP)
    writes = []
    for i in range(WRITES):
        asked = time.time() * 1000
        board.run('sh', '-c', KERNEL_WRITE.format(1000 + i))
        writes.append((1000 + i, asked, time.time() * 1000 - asked))
    return writes


def input_answers(driver):
    """When the answer to each input request came, from the page's own resource timing."""
    return driver.execute_script(
        "return performance.getEntriesByType('resource')"
        ".filter(e => e.name.includes('/input?') && e.name.includes('value=1'))"
        ".map(e => performance.timeOrigin + e.responseEnd)")


def main():
    kernel = sys.argv[1] == '--kernel'
    runner = sys.argv[2] if kernel else sys.argv[1]
    board = harness.Board(runner, f'panel-bench-{os.getpid()}', kernel)
    panel = harness.Panel(runner, board.name)
    driver = harness.chromium()
    try:
        harness.open_panel(driver, panel)
        driver.execute_script(OBSERVE)
        if kernel:
            writes = kernel_writes(board)
        else:
            written = board.run('/usr/bin/python3', '-c', WRITER, timeout=60)
            writes = [(int(value), float(stamp) * 1000, 0)
                      for value, stamp in (line.split() for line in written.splitlines())]
        time.sleep(0.5)
        shown = {int(text): at for text, at in driver.execute_script('return shownAt')
                 if text.isdigit()}
        latencies = [shown[value] - at for value, at, _ in writes if value in shown]
        print(f'{len(latencies)} of {WRITES} writes shown')
        summary('sysfs write to the page showing it' + (' (from the host\'s request)' if kernel else ''),
                latencies)
        if kernel:
            summary('the request for one write (its round trip)', [took for _, _, took in writes])

        reader = None if kernel else board.start('/usr/bin/python3', '-c', READER)
        if reader and reader.stdout.readline().strip() != 'ready':
            raise SystemExit(f'the reader did not start: {reader.stderr.read()}')
        key = driver.find_element(By.CSS_SELECTOR, '#keys button[data-code="104"]')
        for _ in range(CLICKS):
            ActionChains(driver).click(key).perform()
            time.sleep(0.3 if kernel else 0.02)
        time.sleep(1)
        pressed = driver.execute_script('return pressedAt')
        if kernel:
            reached = input_answers(driver)
        else:
            records = [line.split() for line in reader.communicate(timeout=30)[0].splitlines()]
            reached = [float(stamp) * 1000 for value, stamp in records if value == '1']
        summary('click to the record on the event device' + (' (its request answered)' if kernel else ''),
                [at - press for press, at in zip(pressed, reached)])

        processes = panel_processes(panel.process.pid)
        before = cpu_seconds(processes)
        time.sleep(IDLE_SECONDS)
        used = cpu_seconds(processes) - before
        print(f'idle panel with a page open: {100 * used / IDLE_SECONDS:.2f} % of one core '
              f'({used:.2f} s of CPU in {IDLE_SECONDS} s, {len(processes)} processes)')
    finally:
        harness.quit_chromium(driver)
        panel.stop()
        board.stop()


main()
