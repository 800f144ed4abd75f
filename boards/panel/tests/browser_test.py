#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The panel in a real browser, on a simulated board: a factory session lights the LEDs it
should and shows its PWM level, the backlight follows backlightLv3, a click on a key and a turn
of the knob reach `kitctl keys` with the right values, the log shows a refused write and holds
rows while paused, a reset shows the board as at boot, and a request without the token, from
another Host or from another site's page is refused. On the simulated board (RUNNER is boardsim) or, with --kernel, on the emulated
one (RUNNER is the build's kernelboard runner; KITCTL and LIBDIR the armhf build's).
    browser_test.py [--kernel] RUNNER KITCTL LIBDIR"""

import http.client
import http.server
import os
import select
import sys
import threading
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel_harness as harness  # noqa: E402

kernel = sys.argv[1] == '--kernel'
runner, kitctl, libdir = sys.argv[2:5] if kernel else sys.argv[1:4]
failures = []


def check(condition, message):
    if not condition:
        print(f'FAIL: {message}')
        failures.append(message)


def status_of(panel, method, path, headers=None):
    connection = http.client.HTTPConnection(panel.host, panel.port, timeout=5)
    connection.request(method, path, body=b'' if method == 'POST' else None, headers=headers or {})
    answer = connection.getresponse()
    answer.read()
    connection.close()
    return answer.status


def input_writes(board):
    return [line for line in board.changes().splitlines() if ' input-write ' in line]


def check_refusals(board, panel):
    token = f'token={panel.token}'
    own_host = f'{panel.host}:{panel.port}'
    press = f'/input?{token}&role=keys&code=103&value=1'
    cases = [
        ('no token', 'GET', '/state', {}, 403),
        ('no token on the event stream', 'GET', '/events', {}, 403),
        ('a wrong token', 'GET', '/state?token=' + '0' * 32, {}, 403),
        ('no token on an input', 'POST', '/input?role=keys&code=103&value=1', {}, 403),
        ('a foreign Host (DNS rebinding)', 'GET', f'/?{token}', {'Host': f'board.example:{panel.port}'}, 403),
        ('a foreign Host on an input', 'POST', press, {'Host': f'board.example:{panel.port}'}, 403),
        ('a foreign Origin on an input', 'POST', press, {'Origin': 'http://board.example'}, 403),
        ('an Origin of another port', 'POST', press, {'Origin': f'http://{panel.host}:1'}, 403),
        ('a path outside the page', 'GET', f'/../../etc/passwd?{token}', {}, 404),
        ('an unknown key', 'POST', f'/input?{token}&role=keys&code=30&value=1', {}, 400),
        ('an encoder step of 2', 'POST', f'/input?{token}&role=encoder&value=2', {}, 400),
        ('the page with its token', 'GET', f'/?{token}', {}, 200),
        ('localhost as the Host', 'GET', f'/state?{token}', {'Host': f'localhost:{panel.port}'}, 200),
        ('its own Origin on an input', 'POST', f'/input?{token}&role=keys&code=104&value=0',
         {'Origin': f'http://{own_host}'}, 204),
    ]
    before = input_writes(board)
    for what, method, path, headers, expected in cases:
        got = status_of(panel, method, path, headers)
        check(got == expected, f'{what}: status {got}, not {expected}')
    # The release of a key that is up is still written to the device (the input core drops
    # it); the refused presses never are.
    written = input_writes(board)[len(before):]
    check(not any('code=103' in line for line in written),
          f'a refused request reached the event device: {written}')


class ForeignSite(http.server.BaseHTTPRequestHandler):
    """Another web site, open in the same browser, whose page tries to press a key on the
    board with the token itself."""
    target = ''
    timeout = 2  # a connection the browser opens ahead and never uses holds no thread long

    def do_GET(self):
        page = ('<!DOCTYPE html><title>foreign</title><script>'
                f'fetch({self.target!r}, {{method: "POST", mode: "no-cors"}})'
                '.then(() => document.title = "answered", () => document.title = "failed")'
                '</script>').encode()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    def log_message(self, *args):
        pass


def check_foreign_page(board, panel, driver):
    ForeignSite.target = f'{panel.url.split("/?")[0]}/input?token={panel.token}&role=keys&code=106&value=1'
    site = http.server.ThreadingHTTPServer(('127.0.0.1', 0), ForeignSite)
    threading.Thread(target=site.serve_forever, daemon=True).start()
    before = input_writes(board)
    driver.get(f'http://127.0.0.1:{site.server_port}/')
    # An answer, even one the page may not read, means the request reached the panel.
    harness.wait_until(driver, lambda d: d.title == 'answered', "the foreign page's request answered")
    site.shutdown()
    written = input_writes(board)[len(before):]
    check(not written, f"another site's page pressed a key: {written}")


def led(driver, line):
    return driver.find_element(By.CSS_SELECTOR, f'.led[data-line="{line}"]')


def check_factory_session(board, driver):
    board.run(kitctl, '--libdir', libdir, 'tarnel_factory', 'pwmInit', 'pwmLv3', 'pwmOn',
              'gpioInit', 'gpio1On', 'gpio3On', 'gpio7On')
    lit = {132, 135, 139}
    lines = [132, 133, 135, 136, 137, 138, 139]

    def shown(d):
        return (d.find_element(By.ID, 'pwm-level').text == 'level 3' and
                all(('on' in led(d, line).get_attribute('class').split()) == (line in lit)
                    for line in lines))
    harness.wait_until(driver, shown, 'LEDs 132, 135 and 139 lit and PWM level 3')
    check(driver.find_element(By.ID, 'pwm-period').text == '400000' and
          driver.find_element(By.ID, 'pwm-duty').text == '160000' and
          driver.find_element(By.ID, 'pwm-enabled').text == 'yes',
          'the PWM channel is not shown as enabled at 400000/160000 ns')
    check(led(driver, 133).find_element(By.CLASS_NAME, 'detail').text == 'out, value 0',
          'line 133 is not shown as an output at 0')
    check('unexported' in led(driver, 134).get_attribute('class'),
          'the untouched line 134 is not shown as not exported')
    board.run(kitctl, '--libdir', libdir, 'tarnel_factory', 'pwmLv6')
    harness.wait_until(driver, lambda d: d.find_element(By.ID, 'pwm-level').text == 'level 6',
                       'PWM level 6 after pwmLv6')
    board.run(kitctl, '--libdir', libdir, 'tarnel', 'backlightLv3')
    harness.wait_until(driver, lambda d: d.find_element(By.ID, 'backlight-level').text == '3' and
                       d.find_element(By.ID, 'backlight-value').text == '105',
                       'backlight level 3 (lcdbl 105) after backlightLv3')


class KeyMonitor:
    """`kitctl keys` on the board, once it follows both devices."""

    def __init__(self, board, count):
        self.process = board.start(kitctl, '--libdir', libdir, 'keys', '--count', str(count),
                                   '--timeout', '20')
        ready, _, _ = select.select([self.process.stderr], [], [], 10)
        line = self.process.stderr.readline() if ready else ''
        if 'following key values' not in line:
            raise AssertionError(f'kitctl keys did not start: {line}')

    def next_value(self):
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        line = self.process.stdout.readline() if ready else ''
        return line.split(' ', 1)[1].strip() if ' ' in line else f'nothing ({line!r})'

    def end(self):
        return self.process.wait(20)


def check_input(board, driver):
    # KEY_UP counts only until another key is released (the key lookup's flag): it goes first.
    monitor = KeyMonitor(board, 6)
    driver.find_element(By.ID, 'board').send_keys(Keys.ARROW_UP)
    value = monitor.next_value()
    check(value == '3 key 103 released', f'the Up arrow on the keyboard gave "{value}"')

    left = driver.find_element(By.CSS_SELECTOR, '#keys button[data-code="105"]')
    # A held key stays pressed: the press is on the device, the release not yet.
    before = len(input_writes(board))
    ActionChains(driver).click_and_hold(left).perform()
    harness.wait_until(driver, lambda d: len(input_writes(board)) >= before + 2, 'the press sent')
    held = input_writes(board)[before:]
    check('pressed' in left.get_attribute('class') and 'code=105 value=1' in held[0] and
          not any('value=0' in line and 'code=105' in line for line in held),
          f'a held key is not held: {held}')
    ActionChains(driver).release(left).perform()
    value = monitor.next_value()
    check(value == '7 key 105 released', f'a click on LEFT gave kitctl keys "{value}"')

    knob = driver.find_element(By.ID, 'knob')
    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(knob), 0, -100).perform()
    value = monitor.next_value()
    check(value == '1 encoder +1', f'the wheel up on the knob gave "{value}"')
    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(knob), 0, 100).perform()
    value = monitor.next_value()
    check(value == '2 encoder -1', f'the wheel down on the knob gave "{value}"')
    ActionChains(driver).click_and_hold(knob).move_by_offset(0, -20).release().perform()
    value = monitor.next_value()
    check(value == '1 encoder +1', f'a drag up on the knob gave "{value}"')

    driver.find_element(By.ID, 'board').send_keys(Keys.ENTER)
    value = monitor.next_value()
    check(value == '11 key 107 released', f'Enter on the keyboard gave "{value}"')
    check(monitor.end() == 0, 'kitctl keys did not end after its six values')


def check_log(board, driver):
    # lcdbl takes only numbers, on both boards.
    board.run('sh', '-c', 'echo abc > /sys/class/disp/disp/attr/lcdbl || true')

    def refused_row(d):
        rows = d.find_elements(By.CSS_SELECTOR, '#log tr')
        return rows and 'lcdbl <- abc' in rows[0].text and 'EINVAL' in rows[0].text
    harness.wait_until(driver, refused_row, 'the refused write of abc first in the log, with EINVAL')
    driver.find_element(By.ID, 'pause').click()
    board.run('sh', '-c', 'echo 2 > /sys/class/disp/disp/attr/lcdbl')
    harness.wait_until(driver, lambda d: d.find_element(By.ID, 'log-held').text == '1 held',
                       'one row held while paused')
    first = driver.find_element(By.CSS_SELECTOR, '#log tr').text
    check('<- abc' in first, f'a row came in while paused: {first}')
    driver.find_element(By.ID, 'pause').click()
    harness.wait_until(driver, lambda d: 'lcdbl <- 2' in d.find_element(By.CSS_SELECTOR, '#log tr').text,
                       'the held row after resuming')


def check_reset(board, driver):
    board.reset()
    harness.wait_until(driver, lambda d: d.find_element(By.ID, 'backlight-value').text == '0' and
                       'unexported' in led(d, 132).get_attribute('class') and
                       d.find_element(By.ID, 'pwm-enabled').text != 'yes',
                       'the backlight at 0, line 132 and the PWM channel not exported after a reset')


def timed(what, step, *arguments):
    start = time.monotonic()
    step(*arguments)
    print(f'{what}: {time.monotonic() - start:.2f} s', flush=True)


def main():
    board = harness.Board(runner, f'panel-browser-{os.getpid()}', kernel)
    panel = harness.Panel(runner, board.name)
    driver = harness.chromium()
    try:
        timed('refusals', check_refusals, board, panel)
        timed('a foreign page', check_foreign_page, board, panel, driver)
        timed('opening the panel', harness.open_panel, driver, panel)
        check(driver.find_element(By.ID, 'model').text == 'tarnel', 'the page does not draw tarnel')
        timed('a factory session', check_factory_session, board, driver)
        timed('keys and knob', check_input, board, driver)
        timed('the log', check_log, board, driver)
        timed('a reset', check_reset, board, driver)
    finally:
        harness.quit_chromium(driver)
        panel_status = panel.stop()
        board.stop()
    check(panel_status == 0, f'the panel ended with status {panel_status} on SIGTERM')
    print(f'{len(failures)} failed' if failures else 'all checks passed')
    return 1 if failures else 0


sys.exit(main())
