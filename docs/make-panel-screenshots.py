#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the panel's screenshots in docs/ with Debian's headless Chromium: each board model of
the table on a simulated board, and the Tarnel on the emulated board when the armhf build
beside BUILD_DIR has one, after a factory session, a backlight level, a key held down, the BLE
module asked for its address and a refused write.
    /usr/bin/python3 docs/make-panel-screenshots.py BUILD_DIR   (BUILD_DIR: build/native)"""

import os
import sys

docs = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(docs, '..', 'boards', 'panel', 'tests'))
import panel_harness as harness  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

native = os.path.abspath(sys.argv[1])
armhf = os.path.join(native, '..', 'armhf')


def tools(build):
    """kitctl of BUILD with its libraries, and macprobe."""
    return ([os.path.join(build, 'tools', 'kitctl', 'kitctl'), '--libdir',
             os.path.join(build, 'panel') + ':' + os.path.join(build, 'factory')],
            os.path.join(build, 'probe', 'macprobe'))


runs = [('tarnel', os.path.join(native, 'boardsim', 'boardsim'), native, False),
        ('vosken', os.path.join(native, 'boardsim', 'boardsim'), native, False)]
runner = os.path.realpath(os.path.join(armhf, 'kernelboard', 'kernelboard'))
if os.access(runner, os.X_OK):
    runs.append(('tarnel', runner, armhf, True))

for model, runner, build, kernel in runs:
    library = f'{model}_factory'
    kitctl, macprobe = tools(build)
    board = harness.Board(runner, f'panel-screenshot-{model}', kernel)
    panel = harness.Panel(runner, board.name, '--model', model)
    driver = harness.chromium(1400, 900)
    try:
        harness.open_panel(driver, panel)
        board.run(*kitctl, library, 'insModEncoder', 'pwmInit', 'pwmLv4', 'pwmOn', 'gpioInit',
                  'gpio1On', 'gpio2On', 'gpio5On')
        board.run(macprobe)
        if model == 'tarnel':
            board.run(*kitctl, 'tarnel', 'backlightLv5')
        board.run('sh', '-c', 'echo abc > /sys/class/disp/disp/attr/lcdbl || true')
        harness.wait_until(driver, lambda d: d.find_element(By.ID, 'pwm-level').text == 'level 4',
                           'PWM level 4')
        key = driver.find_element(By.CSS_SELECTOR, '#keys button[data-code="106"]')
        ActionChains(driver).click_and_hold(key).perform()
        harness.wait_until(driver, lambda d: 'KEY_RIGHT' in d.find_element(By.ID, 'log').text,
                           'the held key in the log')
        path = os.path.join(docs, f'panel-{"kernel-" if kernel else ""}{model}.png')
        driver.save_screenshot(path)
        print(f'wrote {path}')
        ActionChains(driver).release(key).perform()
    finally:
        harness.quit_chromium(driver)
        panel.stop()
        board.stop()
