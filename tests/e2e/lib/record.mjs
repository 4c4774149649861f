// Helpers of the Record screen's end-to-end tests and benchmarks: a fake
// camera video made with ffmpeg and qrencode, the app's camera permission
// prompt answered through X, the operator prompt, and clip inspection.
import { execFile } from 'node:child_process';
import { chmodSync, mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { IDENTIFIER, startApp, waitFor, xdotool } from './app.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function fixtureDir() {
  return mkdtempSync(join(process.env.VELKOR_E2E_TMP || tmpdir(), 'velkor-record-'));
}

// A Y4M video for Chromium's fake camera: a light grey picture with a moving
// square, and, when `qrText` is given, that QR code in the middle from
// `qrFrom` to `qrTo` seconds, and with `noise` the grain of a real camera
// (which keeps an encoder at its bit rate). The fake camera plays it in a loop.
export async function makeCameraVideo(dir, { width = 640, height = 360, fps = 15, seconds = 20, qrText = '', qrFrom = 1, qrTo = 4, noise = 0 } = {}) {
  const out = join(dir, `camera-${width}x${height}-${fps}-${qrText || 'plain'}-${noise}.y4m`);
  const inputs = ['-f', 'lavfi', '-i', `color=c=0xc0c0c0:s=${width}x${height}:r=${fps}:d=${seconds}`,
    '-f', 'lavfi', '-i', `color=c=0x3050a0:s=60x60:r=${fps}:d=${seconds}`];
  // (overlay places the square anew at every frame; drawbox would place it once)
  let filter = `[0][1]overlay=x='mod(t*80,${width - 60})':y=${Math.round(height / 5)}${noise ? `,noise=alls=${noise}:allf=t+u` : ''}[bg]`;
  if (qrText) {
    const png = join(dir, 'qr.png');
    await run('qrencode', ['-o', png, '-s', String(Math.max(4, Math.round(height / 60))), '-m', '4', qrText]);
    inputs.push('-i', png);
    filter += `;[bg][2]overlay=x=(W-w)/2:y=(H-h)/2:enable='between(t,${qrFrom},${qrTo})'[v]`;
  } else {
    filter += ';[bg]null[v]';
  }
  await run('ffmpeg', ['-v', 'error', '-y', ...inputs, '-filter_complex', filter, '-map', '[v]',
    '-pix_fmt', 'yuv420p', '-f', 'yuv4mpegpipe', out], { maxBuffer: 1 << 20 });
  return out;
}

export function fakeCameraEnv(y4m) {
  return {
    QTWEBENGINE_CHROMIUM_FLAGS: `--use-fake-device-for-media-stream --use-file-for-fake-video-capture=${y4m}`,
  };
}

// Playwright's own waiting and actions compute visibility with calls that Qt
// WebEngine 6.4's Chromium 102 lacks, so these helpers find elements with
// plain DOM queries (a CSS selector, optionally the text the element must
// contain) and act through the DOM: a click is the element's click, a fill
// sets the value and sends the input event React listens to.
function finder([css, text]) {
  return [...document.querySelectorAll(css)].find((el) => !text || el.textContent.includes(text)) ?? null;
}

export function exists(page, css, text = '') {
  return page.evaluate(`(${finder})(${JSON.stringify([css, text])}) !== null`);
}

export function attached(page, css, text = '', timeout = 30000) {
  return waitFor(`${css} ${text}`.trim(), () => exists(page, css, text), timeout);
}

async function act(page, css, text, action, value) {
  await attached(page, css, text);
  await page.evaluate(`(${action})((${finder})(${JSON.stringify([css, text])}), ${JSON.stringify(value)})`);
}

export const click = (page, css, text = '') => act(page, css, text, (el) => el.click());

export const fill = (page, css, value) => act(page, css, '', (el, v) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
  el.dispatchEvent(new Event('input', { bubbles: true }));
}, value);

export const submit = (page, css) => act(page, css, '', (el) => el.form.requestSubmit());

// The element's text, or '' when there is none.
export function text(page, selector) {
  return page.evaluate((sel) => document.querySelector(sel)?.textContent ?? '', selector);
}

// Starts the app with the fake camera and a save folder, and confirms an operator.
// With `dataHome`, a later run on the same data (its settings are kept).
// `command` and `cwd`: the program to start and its folder, as startApp takes them.
export async function startRecordingApp({ y4m, saveDir, settings = {}, operator = 'Tester', dataHome, command, cwd }) {
  const app = await startApp({
    settings: dataHome ? undefined : { saveDir, retentionDays: 0, ...settings },
    dataHome,
    command,
    cwd,
    env: fakeCameraEnv(y4m),
  });
  await fill(app.page, '.gate-input', operator);
  await submit(app.page, '.gate-input');
  await attached(app.page, '.record-screen');
  await app.installHostClient();
  return app;
}

// Answers the app's own camera permission prompt with "allow" (Alt+A) as a
// user would. The app remembers the answer for the rest of the run.
export async function allowCamera(app) {
  // (xdotool's name pattern does not match Thai reliably: compare the names here.)
  const find = async () => {
    let ids;
    try {
      ids = (await xdotool('search', '--onlyvisible', '--pid', app.proc.pid, '--name', '.')).split('\n').filter(Boolean);
    } catch {
      return null;
    }
    for (const id of ids) {
      const name = await xdotool('getwindowname', id).catch(() => '');
      if (name.startsWith('ขออนุญาตใช้')) return id;
    }
    return null;
  };
  const prompt = await waitFor('the camera permission prompt', find);
  // A freshly mapped dialog may not take keys yet: press until it is gone.
  for (let attempt = 0; attempt < 10; attempt++) {
    await sleep(300);
    await xdotool('windowactivate', '--sync', prompt).catch(() => {});
    await xdotool('key', '--clearmodifiers', 'alt+a').catch(() => {});
    const closed = await waitFor('the prompt to close', async () => !(await find()), 2000).catch(() => false);
    if (closed) return prompt;
  }
  throw new Error('the camera permission prompt did not take the answer');
}

// Sends keys to the app window as a keyboard-wedge scanner types them.
export async function wedgeType(windowId, code, delayMs = 20) {
  const keys = [...code].map((ch) => (ch === '-' ? 'minus' : ch === ' ' ? 'space' : ch));
  await xdotool('windowactivate', '--sync', windowId);
  await xdotool('key', '--delay', delayMs, ...keys, 'Return');
}

export function localDate(d = new Date()) {
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export function clipsIn(dir) {
  try {
    return readdirSync(dir).sort();
  } catch {
    return [];
  }
}

export async function probe(file) {
  const { stdout } = await run('ffprobe', ['-v', 'error', '-count_frames', '-show_entries',
    'stream=codec_type,codec_name,width,height,nb_read_frames:format=duration', '-of', 'json', file]);
  const info = JSON.parse(stdout);
  const video = info.streams.find((s) => s.codec_type === 'video');
  return {
    codec: video.codec_name,
    width: video.width,
    height: video.height,
    frames: Number(video.nb_read_frames),
    duration: Number(info.format.duration),
    audio: info.streams.some((s) => s.codec_type === 'audio'),
  };
}

// One frame of a clip at `atSec` as RGB bytes.
export async function frameAt(file, atSec, width, height) {
  const { stdout } = await run('ffmpeg', ['-v', 'error', '-ss', String(atSec), '-i', file, '-frames:v', '1',
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { encoding: 'buffer', maxBuffer: width * height * 3 + 1024 });
  return {
    pixel(x, y) {
      const o = (Math.round(y) * width + Math.round(x)) * 3;
      return [stdout[o], stdout[o + 1], stdout[o + 2]];
    },
  };
}

// The rows of a data home's history.db, oldest first, as an independent
// reader (Python's sqlite3) sees them.
export async function historyRows(dataHome) {
  const script = 'import json,sqlite3,sys\n'
    + 'c=sqlite3.connect(sys.argv[1])\n'
    + 'print(json.dumps([dict(zip([d[0] for d in q.description], r)) for q in [c.execute("SELECT * FROM records ORDER BY id")] for r in q.fetchall()]))';
  const { stdout } = await run('python3', ['-c', script, join(dataHome, IDENTIFIER, 'history.db')]);
  return JSON.parse(stdout);
}

// An ffmpeg in the app's data folder (the first the app tries) that notes
// each run's arguments as one line in `log`, waits until the file `gate`
// exists and then runs the real one. It gives up when the app is gone (a
// test that kills the app leaves no process waiting).
export function gatedFfmpeg(dataDir, { gate, log }) {
  const script = join(dataDir, 'ffmpeg');
  writeFileSync(script, `#!/bin/sh\necho "$*" >> '${log}'\n`
    + `while [ ! -e '${gate}' ]; do kill -0 $PPID 2>/dev/null || exit 1; sleep 0.05; done\n`
    + 'exec /usr/bin/ffmpeg "$@"\n');
  chmodSync(script, 0o755);
  return script;
}

// Notes in the page, on its own clock (ms): each Enter the wedge sends
// (`enters`), each order the stage starts to show live (`live`: [order, at])
// and each toast's message as it is shown (`toasts`). Read with timeline(page).
export function watchRecordScreen(page) {
  return page.evaluate(() => {
    const t = { enters: [], live: [], toasts: [] };
    window.__timeline = t;
    window.addEventListener('keydown', (e) => { if (e.key === 'Enter') t.enters.push(performance.now()); }, true);
    window.addEventListener('app-toast', (e) => t.toasts.push(e.detail.message));
    const look = () => {
      const live = document.querySelector('.stage.live') ? document.querySelector('.live-order')?.textContent.trim() : '';
      if (live && t.live.at(-1)?.[0] !== live) t.live.push([live, performance.now()]);
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
}

export const timeline = (page) => page.evaluate(() => window.__timeline);
