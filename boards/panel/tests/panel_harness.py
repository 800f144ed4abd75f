# SPDX-License-Identifier: MIT
"""What the panel's browser test, its measurement and its screenshots share: a named simulated
board, its panel as `boardsim panel` serves it, and Debian's Chromium, headless, driven by
chromedriver. Nothing here is fetched: the browser, its driver and Selenium are Debian's."""

import os
import select
import subprocess
import tempfile
import time
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'


class Board:
    """A board named NAME whose command waits until the board is stopped: the simulated one
    (RUNNER is boardsim) or, with kernel, the emulated one (RUNNER is the build's kernelboard
    runner, which runs its command in a folder it shares: the runner's own)."""

    def __init__(self, runner, name, kernel=False):
        runner = os.path.abspath(runner)
        self.boardsim, self.name = runner, name
        self.folder = tempfile.mkdtemp(prefix='panel-board-', dir=os.path.dirname(runner))
        self.stop_file = os.path.join(self.folder, 'stop')
        wait = f'i=0; while [ ! -e {self.stop_file} ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i+1)); done'
        options = ['--timeout', '700'] if kernel else ['--quiet']
        self.process = subprocess.Popen([runner, *options, '--name', name, '--', 'sh', '-c', wait],
                                        cwd=self.folder, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        # The emulated board boots first.
        deadline = time.monotonic() + (120 if kernel else 10)
        while subprocess.run([runner, 'dump', '--board', name], capture_output=True).returncode:
            if self.process.poll() is not None:
                error = self.process.stderr.read().decode(errors='replace')
                print(f'the board ended (status {self.process.returncode}): {error}')
                # The board's own "skipped" (no root, no FUSE, no qemu) is the test's too.
                raise SystemExit(77 if self.process.returncode == 77 else 1)
            if time.monotonic() > deadline:
                self.process.kill()
                raise SystemExit(f'the board {name} did not start in time')
            time.sleep(0.1)

    def run(self, *command, timeout=30):
        """COMMAND on the board; its output (it must succeed)."""
        done = subprocess.run([self.boardsim, 'exec', '--board', self.name, '--', *command],
                              capture_output=True, text=True, timeout=timeout)
        if done.returncode != 0:
            raise AssertionError(f'{command} on the board: status {done.returncode}: {done.stderr}')
        return done.stdout

    def start(self, *command):
        """COMMAND on the board, in the background."""
        return subprocess.Popen([self.boardsim, 'exec', '--board', self.name, '--', *command],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def reset(self):
        """The board back in its state at boot."""
        subprocess.run([self.boardsim, 'reset', '--board', self.name], capture_output=True,
                       check=True, timeout=30)

    def changes(self):
        """The board's change stream so far."""
        return subprocess.run([self.boardsim, 'events', '--board', self.name],
                              capture_output=True, text=True, check=True).stdout

    def stop(self):
        with open(self.stop_file, 'w'):
            pass
        try:
            self.process.wait(60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        subprocess.run(['rm', '-rf', self.folder], check=False)


class Panel:
    """`boardsim panel --board NAME`, with the URL it printed."""

    def __init__(self, boardsim, board_name, *options):
        self.process = subprocess.Popen([boardsim, 'panel', '--board', board_name, *options],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        self.url = self.process.stdout.readline().strip() if ready else ''
        if not self.url.startswith('http://'):
            self.process.kill()
            raise SystemExit(f'the panel printed no URL: {self.process.stderr.read()}')
        parts = urllib.parse.urlsplit(self.url)
        self.host, self.port = parts.hostname, parts.port
        self.token = urllib.parse.parse_qs(parts.query)['token'][0]

    def stop(self):
        self.process.terminate()
        try:
            return self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()


def chromium(width=1400, height=1000):
    """Debian's Chromium, headless, in a profile of its own that goes with the driver."""
    profile = tempfile.mkdtemp(prefix='panel-chromium-')
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', f'--user-data-dir={profile}',
                 f'--window-size={width},{height}'):
        options.add_argument(flag)
    # Chromium's sandbox refuses to start as root; as any other user it stays on.
    if os.getuid() == 0:
        options.add_argument('--no-sandbox')
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.profile_dir = profile
    return driver


def quit_chromium(driver):
    driver.quit()
    subprocess.run(['rm', '-rf', driver.profile_dir], check=False)


def wait_until(driver, condition, what, seconds=5):
    """Waits for CONDITION(driver) to be true; fails naming WHAT when it is not."""
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.02).until(condition)
    except Exception as error:
        raise AssertionError(f'the page never showed {what}') from error


def open_panel(driver, panel):
    driver.get(panel.url)
    wait_until(driver, lambda d: d.find_element('id', 'connection').text == 'live',
               'its event stream as live')
