// SPDX-License-Identifier: MIT
// The board's panel: draws the board's row of the board table, shows the state the server
// pushes and sends the presses of its keys and turns of its encoder. Every request carries the
// token this page was opened with.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const withToken = (path) => path + (path.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(token);
const byId = (id) => document.getElementById(id);
const kMaxLogRows = 1000;

// The board table: comment lines start with '#', the first other line names the columns.
function parseBoardTable(text) {
  const lines = text.split('\n').filter((line) => line.trim() !== '' && !line.startsWith('#'));
  const columns = lines.shift().split(',');
  return lines.map((line) => {
    const fields = line.split(',');
    const row = Object.fromEntries(columns.map((column, i) => [column, fields[i] || '']));
    return {
      name: row.name,
      pwmChannel: Number(row.pwm_channel),
      levels: row.levels.split(' ').map((level) => {
        const [period, duty] = level.split('/');
        return { period, duty };
      }),
      outputLines: row.output_lines.split(' ').map(Number),
      untouchedLine: Number(row.untouched_line),
      backlight: row.backlight === '1',
      inputs: Object.fromEntries(row.inputs.split(' ').map((input) => input.split(':'))),
    };
  });
}

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// Input goes to the server one request after the other, so a release never overtakes its press.
let sending = Promise.resolve();
function sendInput(fields) {
  const query = new URLSearchParams(fields).toString();
  sending = sending.then(async () => {
    const answer = await fetch(withToken('input?' + query), { method: 'POST' });
    byId('input-error').textContent = answer.ok ? '' : (await answer.text()).trim();
  }).catch((error) => { byId('input-error').textContent = String(error); });
}

function drawBoard(row, keys) {
  byId('model').textContent = row.name;
  byId('screen-part').hidden = !row.backlight;
  byId('pwm-channel').textContent = row.pwmChannel;
  const levels = byId('pwm-levels');
  row.levels.forEach((level, i) => {
    const item = element('li', '', `${level.period} / ${level.duty} ns`);
    item.dataset.level = i + 1;
    levels.append(item);
  });
  const leds = byId('leds');
  const lines = row.outputLines.map((line, i) => ({ line, label: `out ${i + 1}` }));
  lines.push({ line: row.untouchedLine, label: 'untouched' });
  for (const { line, label } of lines) {
    const led = element('div', 'led unexported');
    led.dataset.line = line;
    led.append(element('div', 'lamp'), element('div', 'label', `${label} · gpio${line}`),
               element('div', 'detail', 'not exported'));
    leds.append(led);
  }
  byId('keys-device').textContent = row.inputs.keys || '';
  byId('encoder-device').textContent = row.inputs.encoder || '';
  drawKeys(keys);
  drawEncoder();
}

function drawKeys(keys) {
  const held = new Map();  // code -> button, for each key the page holds down
  const press = (key, button) => {
    if (held.has(key.code)) return;
    held.set(key.code, button);
    button.classList.add('pressed');
    sendInput({ role: 'keys', code: key.code, value: 1 });
  };
  const release = (key) => {
    const button = held.get(key.code);
    if (!button) return;
    held.delete(key.code);
    button.classList.remove('pressed');
    sendInput({ role: 'keys', code: key.code, value: 0 });
  };
  const container = byId('keys');
  for (const key of keys) {
    const button = element('button', '', key.name.replace(/^KEY_/, ''));
    button.type = 'button';
    button.dataset.code = key.code;
    button.title = `${key.name} (${key.code}); keyboard: ${key.keyboard}`;
    button.addEventListener('mousedown', (event) => { if (event.button === 0) press(key, button); });
    button.addEventListener('mouseup', () => release(key));
    button.addEventListener('mouseleave', () => release(key));
    container.append(button);
  }
  const board = byId('board');
  const keyOf = (event) => keys.find((key) => key.keyboard === event.key);
  board.addEventListener('keydown', (event) => {
    const key = keyOf(event);
    if (!key) return;
    event.preventDefault();
    if (!event.repeat) press(key, container.querySelector(`[data-code="${key.code}"]`));
  });
  board.addEventListener('keyup', (event) => {
    const key = keyOf(event);
    if (key) release(key);
  });
  // A key held when the page loses focus would otherwise stay down on the board.
  window.addEventListener('blur', () => keys.forEach(release));
}

function drawEncoder() {
  const knob = byId('knob');
  let turned = 0;
  const step = (value) => {
    turned += value;
    byId('knob-mark').style.transform = `rotate(${turned * 15}deg)`;
    sendInput({ role: 'encoder', value });
  };
  byId('encoder-up').addEventListener('click', () => step(1));
  byId('encoder-down').addEventListener('click', () => step(-1));
  knob.addEventListener('wheel', (event) => {
    event.preventDefault();
    if (event.deltaY !== 0) step(event.deltaY < 0 ? 1 : -1);
  }, { passive: false });
  // A drag up or to the right turns it one step up per notch of kNotch pixels.
  const kNotch = 16;
  knob.addEventListener('pointerdown', (event) => {
    knob.setPointerCapture(event.pointerId);
    let from = { x: event.clientX, y: event.clientY };
    const move = (moved) => {
      const distance = (moved.clientX - from.x) - (moved.clientY - from.y);
      if (Math.abs(distance) < kNotch) return;
      step(distance > 0 ? 1 : -1);
      from = { x: moved.clientX, y: moved.clientY };
    };
    const end = () => {
      knob.removeEventListener('pointermove', move);
      knob.removeEventListener('pointerup', end);
    };
    knob.addEventListener('pointermove', move);
    knob.addEventListener('pointerup', end);
  });
}

const shown = (value) => (value === null || value === undefined ? '–' : String(value));

function showState(row, state) {
  if (row.backlight) {
    const { value, level } = state.backlight;
    byId('backlight-level').textContent = shown(level);
    byId('backlight-value').textContent = shown(value);
    // Level 0 is the brightest, level 6 (lcdbl 0) dark.
    byId('screen-light').style.opacity = level === null ? 0 : (6 - level) / 6;
  }
  const pwm = state.pwm;
  byId('pwm-exported').textContent = pwm.exported ? 'yes' : 'no';
  byId('pwm-enabled').textContent = pwm.exported ? (pwm.enable === '1' ? 'yes' : 'no') : '–';
  byId('pwm-polarity').textContent = shown(pwm.polarity);
  byId('pwm-period').textContent = shown(pwm.period);
  byId('pwm-duty').textContent = shown(pwm.duty_cycle);
  const index = row.levels.findIndex((level) => level.period === pwm.period && level.duty === pwm.duty_cycle);
  const level = pwm.exported && index >= 0 ? index + 1 : null;
  byId('pwm-level').textContent = level ? `level ${level}` : 'none';
  byId('pwm-level').dataset.level = level || '';
  for (const item of byId('pwm-levels').children) item.classList.toggle('current', Number(item.dataset.level) === level);
  const period = Number(pwm.period) || 0;
  byId('duty-bar').style.width = period > 0 ? `${Math.min(100, (100 * Number(pwm.duty_cycle)) / period)}%` : '0';

  for (const led of byId('leds').children) {
    const line = state.gpio[led.dataset.line] || { exported: false };
    const output = line.exported && line.direction === 'out';
    led.classList.toggle('unexported', !line.exported);
    led.classList.toggle('input', line.exported && !output);
    led.classList.toggle('on', output && line.value === '1');
    led.querySelector('.detail').textContent =
      line.exported ? `${shown(line.direction)}, value ${shown(line.value)}` : 'not exported';
  }

  const modules = byId('modules');
  modules.replaceChildren(...(state.modules.length
    ? state.modules.map((module) => element('li', '', module))
    : [element('li', 'none', 'none loaded')]));
  byId('ble-address').textContent = state.serial.address || '–';
  byId('ble-received').textContent = JSON.stringify(state.serial.received);
  byId('ble-sent').textContent = JSON.stringify(state.serial.sent);
}

// The log, newest first; while paused, what comes is held back and counted.
let paused = false;
const held = [];
function logRow(entry) {
  const row = element('tr', entry.answer ? 'refused' : '');
  const time = new Date(entry.time);
  const stamp = time.toLocaleTimeString('en-GB', { hour12: false }) + '.' + String(time.getMilliseconds()).padStart(3, '0');
  row.append(element('td', '', stamp), element('td', '', entry.kind), element('td', '', entry.text),
             element('td', '', entry.answer || (entry.kind === 'sysfs' ? 'ok' : '')));
  return row;
}
function addLog(entry) {
  if (paused) {
    held.push(entry);
    byId('log-held').textContent = `${held.length} held`;
    return;
  }
  const log = byId('log');
  log.prepend(logRow(entry));
  while (log.children.length > kMaxLogRows) log.lastChild.remove();
}
function togglePause() {
  paused = !paused;
  byId('pause').textContent = paused ? 'Resume' : 'Pause';
  if (!paused) {
    held.splice(0).forEach(addLog);
    byId('log-held').textContent = '';
  }
}

function setConnection(text, className) {
  const badge = byId('connection');
  badge.textContent = text;
  badge.className = 'connection ' + className;
}

async function main() {
  byId('pause').addEventListener('click', togglePause);
  try {
    const table = parseBoardTable(await (await fetch(withToken('boards.csv'))).text());
    const state = await (await fetch(withToken('state'))).json();
    const row = table.find((candidate) => candidate.name === state.model);
    if (!row) throw new Error(`the board table has no row ${state.model}`);
    drawBoard(row, state.keys);
    showState(row, state);
    const events = new EventSource(withToken('events'));
    events.addEventListener('open', () => setConnection('live', 'live'));
    events.addEventListener('error', () => setConnection('board lost', 'lost'));
    events.addEventListener('state', (event) => showState(row, JSON.parse(event.data)));
    events.addEventListener('log', (event) => addLog(JSON.parse(event.data)));
    byId('board').focus();
  } catch (error) {
    setConnection(String(error), 'lost');
  }
}

main();
