// Seeds a history through the real save_recording command: velkor-invoke runs
// the command against the same data home as the app, once per clip, with a
// WebM made by ffmpeg's testsrc2. Clips dated in the past are saved under
// faketime, so every row, file and day folder is the program's own work.
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { executable } from './app.mjs';

const run = promisify(execFile);

// Time zone of the seeded clips and of the app that shows them.
export const TIME_ZONE = 'Asia/Bangkok';

export function invokeTool() {
  return process.env.VELKOR_INVOKE || join(dirname(executable()), 'velkor-invoke');
}

// A clip as the web view records one: VP8 in WebM, 320x240 at 25 fps.
export async function makeWebm(dir, seconds = 6) {
  const path = join(dir, `testsrc2-${seconds}s.webm`);
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi',
    '-i', `testsrc2=size=320x240:rate=25:duration=${seconds}`, '-c:v', 'libvpx', '-b:v', '300k', path]);
  return path;
}

// The local calendar date `daysAgo` days before today, as "%Y-%m-%d".
export function localDate(daysAgo = 0, timeZone = TIME_ZONE) {
  const day = new Date(Date.now() - daysAgo * 86400000);
  return new Intl.DateTimeFormat('en-CA', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' }).format(day);
}

// Runs save_recording for one clip; `at` ("YYYY-MM-DD hh:mm:ss", local) fixes
// the moment of saving (faketime starts the clock there), otherwise it is now.
// Resolves with the saved Record.
export async function saveClip(dataHome, webmPath, { orderNo, durationSec, scanMethod, operator, at }) {
  const argsPath = join(dataHome, `save-${Date.now()}-${Math.random().toString(36).slice(2)}.json`);
  const bytes = readFileSync(webmPath);
  writeFileSync(argsPath, JSON.stringify({ orderNo, bytes: Array.from(bytes), ext: 'webm', durationSec, scanMethod, operator }));
  const command = at ? 'faketime' : invokeTool();
  const args = at ? [at, invokeTool(), 'save_recording', `@${argsPath}`] : ['save_recording', `@${argsPath}`];
  const { stdout } = await run(command, args, {
    env: { ...process.env, XDG_DATA_HOME: dataHome, TZ: TIME_ZONE },
    maxBuffer: 1 << 20,
  });
  return JSON.parse(stdout);
}

// Six clips over four days (nine, three and one day ago, and two today),
// three packers counting the empty name, each saved at its own local time of
// day (so the newest-first order is fixed, and every UTC date equals the local
// date). Answers the save folder and the Records in the order of saving.
export async function seedStandardHistory(dataHome) {
  const saveDir = join(dataHome, 'clips');
  mkdirSync(join(dataHome, 'com.velkor.app'), { recursive: true });
  writeFileSync(join(dataHome, 'com.velkor.app', 'settings.json'), JSON.stringify({ saveDir, retentionDays: 0 }));
  const plan = [
    { orderNo: 'SO-24001', durationSec: 4, scanMethod: 'scanner', operator: 'สมชาย', daysAgo: 9, time: '13:00:00' },
    { orderNo: 'SO-24002', durationSec: 5, scanMethod: 'keyboard', operator: 'สมชาย', daysAgo: 3, time: '11:00:00' },
    { orderNo: 'SO-24013', durationSec: 6, scanMethod: 'camera', operator: 'มานี', daysAgo: 3, time: '13:00:00' },
    { orderNo: 'XY-77', durationSec: 3, scanMethod: 'keyboard', operator: '', daysAgo: 1, time: '13:00:00' },
    { orderNo: 'SO-24020', durationSec: 4, scanMethod: 'scanner', operator: 'มานี', daysAgo: 0, time: '12:00:00' },
    { orderNo: 'SO-24021', durationSec: 5, scanMethod: 'scanner', operator: 'สมชาย', daysAgo: 0, time: '12:30:00' },
  ];
  // Each clip as long as its row says: the row takes its length from the file.
  const webms = {};
  for (const seconds of new Set(plan.map((clip) => clip.durationSec))) webms[seconds] = await makeWebm(dataHome, seconds);
  const records = [];
  for (const { daysAgo, time, ...clip } of plan) {
    records.push(await saveClip(dataHome, webms[clip.durationSec], { ...clip, at: `${localDate(daysAgo)} ${time}` }));
  }
  return { saveDir, records };
}

// One DevTools session per page carries the emulated size: a second session
// would hold an override of its own.
const sessions = new WeakMap();
async function sessionOf(page) {
  if (!sessions.has(page)) sessions.set(page, await page.context().newCDPSession(page));
  return sessions.get(page);
}

// Emulates a window `width` px wide (narrower than the real window may get),
// so the page's layout rules can be checked at any width.
export async function emulateWidth(page, width, height = 760) {
  const cdp = await sessionOf(page);
  await cdp.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
  await page.waitForFunction((w) => window.innerWidth === w, width);
}

// Back to the window's own size.
export async function endEmulation(page) {
  await (await sessionOf(page)).send('Emulation.clearDeviceMetricsOverride');
}
