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

// Past the operator prompt and onto the Settings tab. The first camera
// request of the run brings up the shell's permission question: allow it.
async function openSettings(app) {
  const { page } = app;
  await page.waitForSelector('.gate-input');
  await page.fill('.gate-input', 'ทดสอบ');
  await page.press('.gate-input', 'Enter');
  await page.waitForSelector('.app');
  await page.click('.nav-item[title="ตั้งค่า"]');
  await page.waitForSelector('.settings');
  const prompt = await waitFor('the camera permission question', async () => {
    try {
      return (await xdotool('search', '--onlyvisible', '--pid', app.proc.pid, '--name', '^ขออนุญาตใช้กล้อง$')).split('\n')[0];
    } catch {
      return null;
    }
  });
  await xdotool('windowactivate', '--sync', prompt);
  await xdotool('key', 'alt+a');
  await waitFor('the question to close', async () =>
    !(await xdotool('search', '--onlyvisible', '--pid', app.proc.pid, '--name', '^ขออนุญาตใช้กล้อง$').catch(() => '')));
  return page;
}

const toastTexts = (page) => page.$$eval('.toast', (ts) => ts.map((t) => t.textContent));
async function waitForToast(page, text) {
  await waitFor(`the toast "${text}"`, async () => (await toastTexts(page)).some((t) => t.includes(text)));
}
const field = (page, label) => page.getByLabel(label, { exact: true });
const RETENTION = 'เก็บวีดีโอกี่วันก่อนลบอัตโนมัติ (0 = ไม่ลบ)';
const FOLDER = 'โฟลเดอร์เก็บวีดีโอ';
const SAVE = '💾 บันทึกการตั้งค่า';

describe('settings save and reload', () => {
  it('saves the working copy to settings.json and shows it again after a restart', async () => {
    const dataHome = freshDataHome();
    writeSettings(dataHome, { saveDir: join(work, 'clips-a') });
    const app = await startApp({ dataHome, env: FAKE_CAMERA });
    try {
      const page = await openSettings(app);
      // Access granted, so the fake camera is listed by its own name.
      await waitFor('the camera list', () => page.$eval('select', (s) => s.options.length > 1));
      const cameras = await page.$eval('select', (s) => [...s.options].map((o) => o.text));
      assert.equal(cameras[0], '(กล้องเริ่มต้น)');
      assert.match(cameras[1], /fake/);

      assert.equal(await page.getByRole('button', { name: SAVE }).isDisabled(), true);
      await field(page, RETENTION).fill('14');
      await field(page, 'ชื่อร้าน / แบรนด์').fill('ร้านสมใจ ช็อป');
      await field(page, 'Video bitrate').selectOption('6000');
      await field(page, 'ความละเอียด').selectOption('1920');
      await field(page, 'บันทึกเสียงด้วย').check();
      await field(page, 'กล้องที่ใช้สแกน QR/บาร์โค้ด').selectOption({ index: 1 });
      const scanCamera = await field(page, 'กล้องที่ใช้สแกน QR/บาร์โค้ด').inputValue();
      assert.equal(await page.isVisible('text=มีการเปลี่ยนแปลงที่ยังไม่บันทึก'), true);
      await page.getByRole('button', { name: SAVE }).click();
      await waitForToast(page, 'บันทึกการตั้งค่าแล้ว');
      assert.equal(await page.getByRole('button', { name: SAVE }).isDisabled(), true);
      assert.equal(await page.isVisible('text=มีการเปลี่ยนแปลงที่ยังไม่บันทึก'), false);
      await page.screenshot({ path: join(artifacts, 'settings-saved.png') });

      const stored = readSettings(app);
      assert.deepEqual(stored, {
        ...BASE_SETTINGS, saveDir: join(work, 'clips-a'), scanCameraDeviceId: scanCamera, recordAudio: true,
        videoWidth: 1920, videoBitrateKbps: 6000, retentionDays: 14, stampStoreName: 'ร้านสมใจ ช็อป',
      });
      assert.match(readFileSync(join(app.dataDir, 'settings.json'), 'utf8'), /"stampStoreName": "ร้านสมใจ ช็อป"/);
    } finally {
      await app.stop();
    }

    const again = await startApp({ dataHome, env: FAKE_CAMERA });
    try {
      const page = await openSettings(again);
      assert.equal(await field(page, RETENTION).inputValue(), '14');
      assert.equal(await field(page, 'ชื่อร้าน / แบรนด์').inputValue(), 'ร้านสมใจ ช็อป');
      assert.equal(await field(page, 'Video bitrate').inputValue(), '6000');
      assert.equal(await field(page, 'Custom bitrate kbps (500-16000)').inputValue(), '6000');
      assert.equal(await field(page, 'ความละเอียด').inputValue(), '1920');
      assert.equal(await field(page, 'บันทึกเสียงด้วย').isChecked(), true);
      assert.equal(await page.getByRole('button', { name: SAVE }).isDisabled(), true);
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
      assert.equal(await field(page, FOLDER).inputValue(), '(ยังไม่ได้เลือก)');
      const mainWindow = await app.windowId();
      await page.getByRole('button', { name: 'เลือก…' }).click();
      const dialog = await waitFor('the folder dialog', async () => {
        const ids = await xdotool('search', '--onlyvisible', '--pid', app.proc.pid, '--name', '.').catch(() => '');
        return ids.split('\n').find((id) => id && id !== mainWindow) ?? null;
      });
      await page.screenshot({ path: join(artifacts, 'settings-folder-dialog.png') }).catch(() => {});
      await xdotool('windowactivate', '--sync', dialog);
      await xdotool('type', '--delay', 20, chosen);
      await xdotool('key', 'Return');
      // A typed folder may first be entered: confirm again while the dialog is still open.
      const gone = await waitFor('the dialog to close', async () => {
        const ids = await xdotool('search', '--onlyvisible', '--pid', app.proc.pid, '--name', '.').catch(() => '');
        if (!ids.split('\n').includes(dialog)) return true;
        await xdotool('key', '--window', dialog, 'Return').catch(() => {});
        return false;
      }, 10000);
      assert.equal(gone, true);
      await waitFor('saveDir in the form', async () => (await field(page, FOLDER).inputValue()) === chosen);
      assert.equal(await page.isVisible('.badge-dot'), true);
      await page.getByRole('button', { name: SAVE }).click();
      await waitForToast(page, 'บันทึกการตั้งค่าแล้ว');
      await page.waitForSelector('.badge-dot', { state: 'detached' });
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
    const saveDir = join(work, 'clips-cleanup');
    writeSettings(dataHome, { saveDir, retentionDays: 0 });
    const old = await seed(dataHome, 'SO-OLD-1', daysAgo(30));
    const recent = await seed(dataHome, 'SO-NEW-1');
    assert.equal(existsSync(old.file_path), true);
    const app = await startApp({ dataHome, env: FAKE_CAMERA });
    try {
      const page = await openSettings(app);
      await field(page, RETENTION).fill('7');
      await page.getByRole('button', { name: '🧹 ลบตอนนี้' }).click();
      await waitForToast(page, 'ลบวีดีโอเก่าไปแล้ว 1 ไฟล์');
      await page.screenshot({ path: join(artifacts, 'settings-cleanup-toast.png') });
      assert.equal(existsSync(old.file_path), false);
      assert.equal(existsSync(recent.file_path), true);
      assert.deepEqual(app.commandLog().filter((c) => c.name === 'cleanup_old').map((c) => JSON.parse(c.args)),
        [{ retentionDays: 7 }]);
      // The retention typed in the form is still unsaved.
      assert.equal(readSettings(app).retentionDays, 0);

      await field(page, RETENTION).fill('0');
      await page.getByRole('button', { name: '🧹 ลบตอนนี้' }).click();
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
    const saveDir = join(work, 'clips-clear');
    writeSettings(dataHome, { saveDir });
    const first = [];
    for (const n of [1, 2, 3]) first.push(await seed(dataHome, `SO-A-${n}`));
    const app = await startApp({ dataHome, env: FAKE_CAMERA });
    try {
      const page = await openSettings(app);
      await app.installHostClient();
      const modal = page.locator('.danger-confirm-modal');

      // Rows only: the title's own words are the phrase; a near miss is refused.
      await page.getByRole('button', { name: 'ล้างประวัติ', exact: true }).click();
      const confirmHistory = modal.getByRole('button', { name: 'ยืนยันล้างประวัติ' });
      await page.keyboard.type('ยืนยันการล้าง');
      assert.equal(await confirmHistory.isDisabled(), true);
      await modal.locator('input').fill('  ยืนยันการล้างประวัติ  ');
      assert.equal(await confirmHistory.isEnabled(), true);
      await confirmHistory.click();
      await waitForToast(page, 'ล้างประวัติแล้ว 3 รายการ');
      await modal.waitFor({ state: 'detached' });
      assert.deepEqual((await app.invoke('search_history', { query: '', dateFrom: '', dateTo: '' })).value, []);
      for (const r of first) assert.equal(existsSync(r.file_path), true, r.file_path);

      // Rows and files: a different phrase from the title, confirmed with Enter.
      const second = [];
      for (const n of [1, 2]) second.push(await seed(dataHome, `SO-B-${n}`));
      await page.getByRole('button', { name: 'ลบทั้งหมด', exact: true }).click();
      const input = modal.locator('input');
      assert.equal(await input.evaluate((el) => el === document.activeElement), true);
      await input.fill('ยืนยันการลบทั้งหมด');
      assert.equal(await modal.getByRole('button', { name: 'ยืนยันลบทั้งหมด' }).isDisabled(), true);
      await input.fill(' ยืนยันการลบข้อมูล');
      await page.screenshot({ path: join(artifacts, 'settings-clear-all-dialog.png') });
      await input.press('Enter');
      await waitForToast(page, 'ลบแล้ว: ประวัติ 2 รายการ, ไฟล์วีดีโอ 2 ไฟล์');
      await modal.waitFor({ state: 'detached' });
      for (const r of second) assert.equal(existsSync(r.file_path), false, r.file_path);
      for (const r of first) assert.equal(existsSync(r.file_path), true, r.file_path);
      assert.deepEqual((await app.invoke('search_history', { query: '', dateFrom: '', dateTo: '' })).value, []);
      const stats = (await app.invoke('dashboard_stats', {})).value;
      assert.equal(stats.total_records, 0);
      assert.deepEqual(app.commandLog().filter((c) => c.name.startsWith('clear_')).map((c) => c.name),
        ['clear_history', 'clear_history_and_files']);
    } finally {
      await app.stop();
    }
  });
});
