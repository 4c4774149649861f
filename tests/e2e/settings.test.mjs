// The Settings screen in the real executable: saving and reloading, the
// native folder picker driven with xdotool, the cleanup-now toast and both
// clearing flows with their typed phrases, on a history seeded through real
// save_recording calls (velkor-invoke against the same data home).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { executable, freshDataHome, startApp, startWindowManager, waitFor, xdotool } from './lib/app.mjs';

const run = promisify(execFile);
const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const work = mkdtempSync(join(process.env.VELKOR_E2E_TMP || tmpdir(), 'velkor-settings-'));
const BASE_SETTINGS = {
  saveDir: '', cameraDeviceId: '', scanCameraDeviceId: '', recordAudio: false, videoWidth: 1280,
  videoBitrateKbps: 0, autoStopSec: 0, orderPattern: '', retentionDays: 0, stampStoreName: '', stampNote: '',
  cleanupOldestWhenLow: false,
  cameraLabel: '', cameraLabelIndex: 0, scanCameraLabel: '', scanCameraLabelIndex: 0, handsFreeScan: false,
  timestampAuthorities: '', timestampCaFile: '', soundCues: true, soundVolume: 70,
};
// Chromium's fake camera, so the camera lists have a device to show.
const FAKE_CAMERA = { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' };

let clipArgsFile;
let stopWindowManager;
before(async () => {
  stopWindowManager = await startWindowManager();
  // A real two-second WebM, sent as save_recording sends it: a JSON array of bytes.
  const clip = join(work, 'clip.webm');
  await run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=duration=2:size=160x120:rate=10',
    '-c:v', 'libvpx', '-b:v', '200k', clip]);
  clipArgsFile = (orderNo) => {
    const file = join(work, `${orderNo}.json`);
    writeFileSync(file, JSON.stringify({
      orderNo, bytes: [...readFileSync(clip)], ext: 'webm', durationSec: 2, scanMethod: 'manual', operator: 'seed',
    }));
    return file;
  };
});
after(() => stopWindowManager());

const invokeTool = () => join(dirname(executable()), 'velkor-invoke');

// Saves one clip into the data home's history; `when` (text for faketime)
// moves the moment of saving into the past.
async function seed(dataHome, orderNo, when) {
  const args = [invokeTool(), 'save_recording', `@${clipArgsFile(orderNo)}`];
  const [cmd, cmdArgs] = when ? ['faketime', [when, ...args]] : [args[0], args.slice(1)];
  const { stdout } = await run(cmd, cmdArgs, { env: { ...process.env, XDG_DATA_HOME: dataHome } });
  return JSON.parse(stdout);
}

function writeSettings(dataHome, settings) {
  mkdirSync(join(dataHome, 'com.velkor.app'), { recursive: true });
  writeFileSync(join(dataHome, 'com.velkor.app', 'settings.json'), JSON.stringify({ ...BASE_SETTINGS, ...settings }));
}

const readSettings = (app) => JSON.parse(readFileSync(join(app.dataDir, 'settings.json'), 'utf8'));

// The web view is Chrome 102, older than what Playwright's own element waits
// and actionability checks need, so the page is driven here through plain
// DOM look-ups and real mouse and keyboard input at the elements' positions.
// Polled from here: each test runs inside one evaluate call, which the page's
// content policy (no 'unsafe-eval') leaves alone, where a polling
// waitForFunction runs later checks from the page's own timers and is refused.
async function until(page, fn, arg, limitMs = 30000) {
  const deadline = Date.now() + limitMs;
  while (!(await page.evaluate(fn, arg))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${fn}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
const present = (page, selector) => until(page, (sel) => !!document.querySelector(sel), selector);
const gone = (page, selector) => until(page, (sel) => !document.querySelector(sel), selector);

// Finds an element in the page: { css }, { button: exact text } (optionally
// inside `within`), or { label: exact label text } (the control it names).
function locate(target) {
  const root = target.within ? document.querySelector(target.within) : document;
  if (!root) return null;
  if (target.css) return root.querySelector(target.css);
  if (target.button) return [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === target.button) ?? null;
  const label = [...root.querySelectorAll('label')].find((l) => (l.htmlFor ? l.textContent : l.firstElementChild?.textContent)?.trim() === target.label);
  if (!label) return null;
  return label.htmlFor ? document.getElementById(label.htmlFor) : label.querySelector('input');
}
const LOCATE = `(${locate})`;
const inPage = (page, body, target, extra) =>
  page.evaluate(([src, code, t, x]) => new Function('locate', 't', 'x', code)(eval(src), t, x), [LOCATE, body, target, extra]);

async function click(page, target) {
  await until(page, ([src, t]) => { const el = eval(src)(t); return !!el && !el.disabled; }, [LOCATE, target]);
  const { x, y } = await inPage(page, `const el = locate(t); el.scrollIntoView({ block: 'center' });
    const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, target);
  await page.mouse.click(x, y);
}
// Replaces a text box's content by typing, as a user would.
async function type(page, target, text) {
  await click(page, target);
  await page.keyboard.press('Control+A');
  if (text) await page.keyboard.type(text);
  else await page.keyboard.press('Backspace');
}
const valueOf = (page, target) => inPage(page, 'return locate(t).value;', target);
const isDisabled = (page, target) => inPage(page, 'return locate(t).disabled;', target);
const exists = (page, target) => inPage(page, 'return !!locate(t);', target);
// Chooses a list entry the way the list reports it: value set, change fired.
const choose = (page, target, value) => inPage(page, `const el = locate(t); el.value = x;
  el.dispatchEvent(new Event('change', { bubbles: true })); return el.value;`, target, value);

// Visible windows of the app with exactly this title. (xdotool's own name
// pattern does not match Thai titles reliably, so the names are compared here.)
async function windowsNamed(app, title) {
  const ids = (await xdotool('search', '--onlyvisible', '--pid', app.proc.pid, '--name', '.').catch(() => ''))
    .split('\n').filter(Boolean);
  const named = [];
  for (const id of ids) if ((await xdotool('getwindowname', id).catch(() => '')) === title) named.push(id);
  return named;
}

// Past the operator prompt and onto the Settings tab. The first camera
// request in a data home brings up the shell's permission question: allow it.
// Once allowed, the answer is kept and later runs are not asked (`asked` false).
async function openSettings(app, { asked = true } = {}) {
  const { page } = app;
  await present(page, '.gate-input');
  await page.focus('.gate-input');
  await page.keyboard.type('ทดสอบ');
  await page.keyboard.press('Enter');
  await present(page, '.app');
  await click(page, { css: '.nav-item[title="ตั้งค่า"]' });
  await present(page, '.settings');
  if (!asked) return page;
  const question = async () => (await windowsNamed(app, 'ขออนุญาตใช้กล้อง'))[0];
  await waitFor('the camera permission question', question);
  // Alt+A is the question's "allow"; pressed again should the first press
  // arrive before the question has the keyboard.
  await waitFor('the question to close', async () => {
    const id = await question();
    if (!id) return true;
    await xdotool('windowactivate', '--sync', id).catch(() => {});
    await xdotool('key', '--clearmodifiers', 'alt+a').catch(() => {});
    return false;
  });
  return page;
}

const toastTexts = (page) => page.$$eval('.toast', (ts) => ts.map((t) => t.textContent));
async function waitForToast(page, text) {
  await waitFor(`the toast "${text}"`, async () => (await toastTexts(page)).some((t) => t.includes(text)));
}
const RETENTION = { label: 'เก็บวีดีโอกี่วันก่อนลบอัตโนมัติ (0 = ไม่ลบ)' };
const FOLDER = { label: 'โฟลเดอร์เก็บวีดีโอ' };
const STORE = { label: 'ชื่อร้าน / แบรนด์' };
const BITRATE = { label: 'Video bitrate' };
const WIDTH = { label: 'ความละเอียด' };
const AUDIO = { label: 'บันทึกเสียงด้วย' };
const CLEANUP_WHEN_LOW = { label: 'ลบคลิปเก่าที่สุดก่อนเมื่อพื้นที่ใกล้เต็ม' };
const SCAN_CAMERA = { label: 'กล้องที่ใช้สแกน QR/บาร์โค้ด' };
const SAVE = { button: '💾 บันทึกการตั้งค่า' };
const DIRTY_HINT = { css: '.dirty-hint' };

describe('settings save and reload', () => {
  it('saves the working copy to settings.json and shows it again after a restart', async () => {
    const dataHome = freshDataHome();
    writeSettings(dataHome, { saveDir: join(work, 'clips-a') });
    const app = await startApp({ dataHome, env: FAKE_CAMERA });
    try {
      const page = await openSettings(app);
      // Access granted, so the fake camera is listed by its own name.
      await until(page, () => document.querySelector('.settings select').options.length > 1);
      const cameras = await page.$eval('.settings select', (s) => [...s.options].map((o) => o.text));
      assert.equal(cameras[0], '(กล้องเริ่มต้น)');
      assert.match(cameras[1], /fake/);

      assert.equal(await isDisabled(page, SAVE), true);
      await type(page, RETENTION, '14');
      await type(page, STORE, 'ร้านสมใจ ช็อป');
      await choose(page, BITRATE, '6000');
      await choose(page, WIDTH, '1920');
      await click(page, AUDIO);
      await click(page, CLEANUP_WHEN_LOW);
      const scanCamera = await inPage(page, 'return locate(t).options[1].value;', SCAN_CAMERA);
      const scanCameraLabel = await inPage(page, 'return locate(t).options[1].textContent;', SCAN_CAMERA);
      await choose(page, SCAN_CAMERA, scanCamera);
      assert.equal(await valueOf(page, { label: 'Custom bitrate kbps (500-16000)' }), '6000');
      assert.equal(await inPage(page, 'return locate(t).textContent;', DIRTY_HINT), 'มีการเปลี่ยนแปลงที่ยังไม่บันทึก');
      await click(page, SAVE);
      await waitForToast(page, 'บันทึกการตั้งค่าแล้ว');
      assert.equal(await isDisabled(page, SAVE), true);
      assert.equal(await exists(page, DIRTY_HINT), false);
      await page.screenshot({ path: join(artifacts, 'settings-saved.png') });

      assert.deepEqual(readSettings(app), {
        ...BASE_SETTINGS, saveDir: join(work, 'clips-a'), scanCameraDeviceId: scanCamera, scanCameraLabel, recordAudio: true,
        videoWidth: 1920, videoBitrateKbps: 6000, retentionDays: 14, stampStoreName: 'ร้านสมใจ ช็อป',
        cleanupOldestWhenLow: true,
      });
      assert.match(readFileSync(join(app.dataDir, 'settings.json'), 'utf8'), /"stampStoreName": "ร้านสมใจ ช็อป"/);
      // Closed as a user closes it, so the web view keeps its profile.
      assert.equal((await app.close()).code, 0);
    } finally {
      await app.stop();
    }

    const again = await startApp({ dataHome, env: FAKE_CAMERA });
    try {
      const page = await openSettings(again, { asked: false });
      await until(page, () => document.querySelector('.settings select').options.length > 1);
      assert.equal(await valueOf(page, RETENTION), '14');
      assert.equal(await valueOf(page, STORE), 'ร้านสมใจ ช็อป');
      assert.equal(await valueOf(page, BITRATE), '6000');
      assert.equal(await valueOf(page, WIDTH), '1920');
      assert.equal(await inPage(page, 'return locate(t).checked;', AUDIO), true);
      assert.equal(await isDisabled(page, SAVE), true);
    } finally {
      await again.stop();
    }
  });
});

describe('folder picker', () => {
  it('fills saveDir from the native dialog; the set-up dot stays until the save', async () => {
    const chosen = join(work, 'picked folder');
    mkdirSync(chosen, { recursive: true });
    const app = await startApp({ env: FAKE_CAMERA });
    try {
      const page = await openSettings(app);
      assert.equal(await valueOf(page, FOLDER), '(ยังไม่ได้เลือก)');
      const mainWindow = await app.windowId();
      const otherWindows = async () => {
        const ids = await xdotool('search', '--onlyvisible', '--pid', app.proc.pid, '--name', '.').catch(() => '');
        return ids.split('\n').filter((id) => id && id !== mainWindow);
      };
      await click(page, { button: 'เลือก…' });
      const dialog = await waitFor('the folder dialog', async () => (await otherWindows())[0] ?? null);
      await xdotool('windowactivate', '--sync', dialog);
      await xdotool('type', '--delay', 20, chosen);
      await xdotool('key', 'Return');
      // A typed folder may first be opened in the dialog: confirm again while it stays.
      await waitFor('the dialog to close', async () => {
        if (!(await otherWindows()).includes(dialog)) return true;
        await xdotool('key', '--window', dialog, 'Return').catch(() => {});
        return false;
      }, 10000);
      await until(page, ([src, t, want]) => eval(src)(t).value === want, [LOCATE, FOLDER, chosen]);
      // Chosen but not saved: the rest of the page still sees no folder.
      assert.equal(await exists(page, { css: '.badge-dot' }), true);
      await click(page, SAVE);
      await waitForToast(page, 'บันทึกการตั้งค่าแล้ว');
      await gone(page, '.badge-dot');
      assert.equal(readSettings(app).saveDir, chosen);
    } finally {
      await app.stop();
    }
  });
});

// The date and time `days` days ago, for faketime.
function daysAgo(days) {
  const d = new Date(Date.now() - days * 86400000);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} 12:00:00`;
}

describe('cleanup now', () => {
  it('deletes by the unsaved retention in the form and reports the count', async () => {
    const dataHome = freshDataHome();
    writeSettings(dataHome, { saveDir: join(work, 'clips-cleanup'), retentionDays: 0 });
    const old = await seed(dataHome, 'SO-OLD-1', daysAgo(30));
    const recent = await seed(dataHome, 'SO-NEW-1');
    assert.equal(existsSync(old.file_path), true);
    const app = await startApp({ dataHome, env: FAKE_CAMERA });
    try {
      const page = await openSettings(app);
      await type(page, RETENTION, '7');
      await click(page, { button: '🧹 ลบตอนนี้' });
      await waitForToast(page, 'ลบวีดีโอเก่าไปแล้ว 1 ไฟล์');
      await page.screenshot({ path: join(artifacts, 'settings-cleanup-toast.png') });
      assert.equal(existsSync(old.file_path), false);
      assert.equal(existsSync(recent.file_path), true);
      assert.deepEqual(app.commandLog().filter((c) => c.name === 'cleanup_old').map((c) => JSON.parse(c.args)),
        [{ retentionDays: 7 }]);
      // The retention typed in the form is still unsaved.
      assert.equal(readSettings(app).retentionDays, 0);

      await type(page, RETENTION, '');
      assert.equal(await valueOf(page, RETENTION), '0');
      await click(page, { button: '🧹 ลบตอนนี้' });
      await waitForToast(page, 'ลบวีดีโอเก่าไปแล้ว 0 ไฟล์');
      assert.equal(existsSync(recent.file_path), true);
    } finally {
      await app.stop();
    }
  });
});

describe('clearing the history', () => {
  it('clears rows only, then rows and files, each behind its typed phrase', async () => {
    const dataHome = freshDataHome();
    writeSettings(dataHome, { saveDir: join(work, 'clips-clear') });
    const first = [];
    for (const n of [1, 2, 3]) first.push(await seed(dataHome, `SO-A-${n}`));
    const app = await startApp({ dataHome, env: FAKE_CAMERA });
    try {
      const page = await openSettings(app);
      await app.installHostClient();
      const MODAL = '.danger-confirm-modal';
      const PHRASE_BOX = { css: `${MODAL} input` };
      const emptyHistory = async () =>
        assert.deepEqual((await app.invoke('search_history', { query: '', dateFrom: '', dateTo: '' })).value, []);

      // Rows only: the title's own words are the phrase; a near miss is refused.
      await click(page, { button: 'ล้างประวัติ', within: '.danger-zone' });
      await present(page, MODAL);
      const confirmHistory = { button: 'ยืนยันล้างประวัติ', within: MODAL };
      assert.equal(await inPage(page, 'return document.activeElement === locate(t);', PHRASE_BOX), true);
      await page.keyboard.type('ยืนยันการล้าง');
      assert.equal(await isDisabled(page, confirmHistory), true);
      await type(page, PHRASE_BOX, '  ยืนยันการล้างประวัติ  ');
      assert.equal(await isDisabled(page, confirmHistory), false);
      await click(page, confirmHistory);
      await waitForToast(page, 'ล้างประวัติแล้ว 3 รายการ');
      await gone(page, MODAL);
      await emptyHistory();
      for (const r of first) assert.equal(existsSync(r.file_path), true, r.file_path);

      // Rows and files: a phrase that differs from the title, confirmed with Enter.
      const second = [];
      for (const n of [1, 2]) second.push(await seed(dataHome, `SO-B-${n}`));
      await click(page, { button: 'ลบทั้งหมด', within: '.danger-zone' });
      await present(page, MODAL);
      await type(page, PHRASE_BOX, 'ยืนยันการลบทั้งหมด');
      assert.equal(await isDisabled(page, { button: 'ยืนยันลบทั้งหมด', within: MODAL }), true);
      await type(page, PHRASE_BOX, ' ยืนยันการลบข้อมูล');
      await page.screenshot({ path: join(artifacts, 'settings-clear-all-dialog.png') });
      await page.keyboard.press('Enter');
      await waitForToast(page, 'ลบแล้ว: ประวัติ 2 รายการ, ไฟล์วีดีโอ 2 ไฟล์');
      await gone(page, MODAL);
      for (const r of second) assert.equal(existsSync(r.file_path), false, r.file_path);
      for (const r of first) assert.equal(existsSync(r.file_path), true, r.file_path);
      await emptyHistory();
      assert.equal((await app.invoke('dashboard_stats', {})).value.total_records, 0);
      assert.deepEqual(app.commandLog().filter((c) => c.name.startsWith('clear_')).map((c) => c.name),
        ['clear_history', 'clear_history_and_files']);
    } finally {
      await app.stop();
    }
  });
});
