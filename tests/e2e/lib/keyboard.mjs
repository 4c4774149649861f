// Physical keys sent to the test's own X server through XTest (python3-xlib),
// as a USB scanner or a person presses them, and the server's keyboard
// layout and CapsLock. Keys are X key codes of the evdev rules; what they
// type depends on the layout, which is the point: `xdotool type` and
// `xdotool key NAME` pick keys by character and never show a layout's effect.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { xdotool } from './app.mjs';

const run = promisify(execFile);

export const KEYCODE = { shift: 50, capsLock: 66, enter: 36, tab: 23, keypadEnter: 104, space: 65 };

// The keyboard's rows by X key code, with what the US and the Thai
// (Kedmanee, `setxkbmap th`) layouts type on each key, without and with Shift.
const range = (from, count) => Array.from({ length: count }, (_, i) => from + i);
const ROWS = [
  { keys: [49, ...range(10, 12)], us: ['`1234567890-=', '~!@#$%^&*()_+'], th: ['_ๅ/-ภถุึคตจขช', '%+๑๒๓๔ู฿๕๖๗๘๙'] },
  { keys: [...range(24, 12), 51], us: ['qwertyuiop[]\\', 'QWERTYUIOP{}|'], th: ['ๆไำพะัีรนยบลฃ', '๐"ฎฑธํ๊ณฯญฐ,ฅ'] },
  { keys: range(38, 11), us: ["asdfghjkl;'", 'ASDFGHJKL:"'], th: ['ฟหกดเ้่าสวง', 'ฤฆฏโฌ็๋ษศซ.'] },
  { keys: range(52, 10), us: ['zxcvbnm,./', 'ZXCVBNM<>?'], th: ['ผปแอิืทมใฝ', '()ฉฮฺ์?ฒฬฦ'] },
];

function keyMap(layout) {
  const map = new Map([[' ', [KEYCODE.space, false]]]);
  for (const row of ROWS) {
    for (const shift of [false, true]) {
      [...row[layout][shift ? 1 : 0]].forEach((ch, i) => { if (!map.has(ch)) map.set(ch, [row.keys[i], shift]); });
    }
  }
  return map;
}
const US_KEYS = keyMap('us');
const THAI_KEYS = keyMap('th');

// The keys that type `text` on a layout: [[keycode, shift], ...].
export function keysFor(text, layout = 'us') {
  const map = layout === 'th' ? THAI_KEYS : US_KEYS;
  return [...text].map((ch) => {
    const key = map.get(ch);
    if (!key) throw new Error(`no ${layout} key types ${JSON.stringify(ch)}`);
    return key;
  });
}

const SCRIPT = String.raw`
import json, sys, time
from Xlib import X, display
from Xlib.ext import xtest
d = display.Display()
cmd = json.loads(sys.argv[1])
def send(kind, code):
    xtest.fake_input(d, kind, code)
    d.sync()
if cmd['do'] == 'caps':
    print(d.get_keyboard_control().led_mask & 1)
else:
    pause = cmd['delayMs'] / 1000
    for code, shift in cmd['keys']:
        if shift:
            send(X.KeyPress, 50)
        send(X.KeyPress, code)
        send(X.KeyRelease, code)
        if shift:
            send(X.KeyRelease, 50)
        time.sleep(pause)
`;

// Debian's python3, which python3-xlib is installed for (a python3 earlier
// on PATH, such as a pyenv one, does not see it).
const xlib = async (cmd) => (await run('/usr/bin/python3', ['-c', SCRIPT, JSON.stringify(cmd)], { timeout: 20000 })).stdout.trim();

// Presses and releases each key in turn (Shift held around shifted keys).
export async function pressKeys(keys, delayMs = 8) {
  await xlib({ do: 'keys', keys, delayMs });
}

export async function capsLockOn() {
  return (await xlib({ do: 'caps' })) === '1';
}

export async function setCapsLock(on) {
  if ((await capsLockOn()) !== on) await pressKeys([[KEYCODE.capsLock, false]]);
  if ((await capsLockOn()) !== on) throw new Error(`CapsLock did not turn ${on ? 'on' : 'off'}`);
}

export async function setLayout(layout) {
  await run('setxkbmap', [layout]);
}

// The layout and CapsLock as they are now, to put back at the end.
export async function keyboardState() {
  const { stdout } = await run('setxkbmap', ['-query']);
  const field = (name) => stdout.match(new RegExp(`^${name}:\\s*(\\S+)`, 'm'))?.[1] ?? '';
  return { layout: field('layout') || 'us', variant: field('variant'), capsLock: await capsLockOn() };
}

export async function restoreKeyboard({ layout, variant, capsLock }) {
  await run('setxkbmap', ['-layout', layout, ...(variant ? ['-variant', variant] : [])]);
  await setCapsLock(capsLock);
}

// The layout is the X server's: only one that this suite's own Xvfb runs
// may be changed (never a desktop's, nor another suite's).
export function assertOwnXvfb() {
  const number = /^:(\d+)(\.\d+)?$/.exec(process.env.DISPLAY ?? '')?.[1];
  if (!number) throw new Error(`DISPLAY ${process.env.DISPLAY} is not a local display`);
  const pid = Number(readFileSync(`/tmp/.X${number}-lock`, 'utf8').trim());
  const server = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  if (server !== 'Xvfb') throw new Error(`display :${number} is run by ${server}, not by an Xvfb of this suite`);
  // xvfb-run started the server and, beside it, this suite's command.
  const parentOf = (p) => Number(readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
  const starter = parentOf(pid);
  let p = process.pid;
  while (p > 1 && p !== starter) p = parentOf(p);
  if (p !== starter) throw new Error(`display :${number} is not the Xvfb started for this suite`);
}

// A wedge scan: the label's keys on a US keyboard, then the end key.
export async function wedgeScan(windowId, label, endKey = KEYCODE.enter) {
  await xdotool('windowactivate', '--sync', windowId);
  await pressKeys([...keysFor(label, 'us'), [endKey, false]]);
}
