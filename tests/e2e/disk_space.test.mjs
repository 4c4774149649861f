// A save folder on a small disk, in the real executable with the real free-
// space reading: a tmpfs mounted by the test (root only) whose size is the
// disk's room. Under the warning level the Record screen warns and still
// records; under the floor a scanned order is refused before the camera
// opens. The Dashboard shows the room, and the data directory is the
// station user's alone.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startWindowManager, waitFor } from './lib/app.mjs';
import {
  allowCamera, attached, click, exists, fixtureDir, makeCameraVideo, startRecordingApp, text, wedgeType,
} from './lib/record.mjs';

const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const isRoot = process.getuid?.() === 0;
const toastTexts = (page) => page.$$eval('.toast', (els) => els.map((e) => e.textContent));

// Every path below `dir` whose mode is not owner-only, as "name 0644".
function openToOthers(dir) {
  const out = [];
  const check = (p) => {
    const st = statSync(p);
    const mode = st.mode & 0o777;
    if (mode !== (st.isDirectory() ? 0o700 : 0o600)) out.push(`${p} ${mode.toString(8)}`);
    if (st.isDirectory() && !p.endsWith('webview')) for (const name of readdirSync(p)) check(join(p, name));
  };
  check(dir);
  return out;
}

describe('a save folder on a small disk', { skip: !isRoot && 'mounting a tmpfs needs root' }, () => {
  let stopWindowManager;
  let fixtures;
  let disk;
  let app;

  before(async () => {
    stopWindowManager = await startWindowManager();
    fixtures = fixtureDir();
    disk = join(fixtures, 'small-disk');
    mkdirSync(disk);
    // Over the floor (a 15-minute clip and its MP4) but under 2 GB.
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1200m', 'tmpfs', disk]);
    const y4m = await makeCameraVideo(fixtures, { width: 640, height: 360 });
    app = await startRecordingApp({ y4m, saveDir: join(disk, 'clips'), settings: { videoWidth: 640 } });
  });
  after(async () => {
    await app?.stop();
    if (disk) execFileSync('umount', ['-l', disk]);
    stopWindowManager?.();
    rmSync(fixtures, { recursive: true, force: true });
  });

  it('keeps the data directory owner-only from the first start', () => {
    assert.deepEqual(openToOthers(app.dataDir), []);
  });

  it('warns on the Record screen with the room left and still records', async () => {
    const page = app.page;
    await attached(page, '.space-warning');
    assert.match(await text(page, '.space-warning'), /^⚠️ พื้นที่ดิสก์ใกล้เต็ม — เหลือ 1\.2 GB \(.*small-disk\/clips\)ไปที่ตั้งค่า$/);
    await page.screenshot({ path: join(artifacts, 'record-disk-warning.png') });

    await wedgeType(await app.windowId(), 'SO-7001');
    await allowCamera(app);
    await attached(page, '.stage.live');
    await page.waitForTimeout(1500);
    await click(page, '.btn-stop');
    await waitFor('the saved toast', async () => (await toastTexts(page)).some((t) => t.includes('บันทึกแล้ว: SO-7001')));
    assert.deepEqual(openToOthers(app.dataDir), []);
  });

  it('refuses a new order under the floor before the camera opens', async () => {
    const page = app.page;
    execFileSync('mount', ['-o', 'remount,size=100m', disk]);
    const begun = app.commandLog().filter((c) => c.name === 'begin_recording').length;
    await wedgeType(await app.windowId(), 'SO-7002');
    await waitFor('the refusal', async () => (await toastTexts(page)).some((t) => t.includes('พื้นที่ดิสก์ไม่พอสำหรับบันทึกคลิปใหม่ (เหลือ 100 MB)')));
    assert.equal(await exists(page, '.stage.live'), false);
    assert.equal(app.commandLog().filter((c) => c.name === 'begin_recording').length, begun);
    await attached(page, '.space-warning.is-floor');
    await page.screenshot({ path: join(artifacts, 'record-disk-floor.png') });

    await click(page, '.space-warning .btn-ghost', 'ไปที่ตั้งค่า');
    await attached(page, '.settings');
    assert.equal(await exists(page, '.settings-check span', 'ลบคลิปเก่าที่สุดก่อนเมื่อพื้นที่ใกล้เต็ม'), true);
  });

  it('shows the room and the days it lasts on the Dashboard', async () => {
    const page = app.page;
    await click(page, '.nav-item[title="Dashboard"]');
    await attached(page, '.disk-card .report-row');
    const lines = await page.$$eval('.disk-card .report-row', (rows) => rows.map((r) => r.textContent));
    assert.match(lines[0], /^พื้นที่ว่าง \(โฟลเดอร์เก็บวีดีโอ\)\d+ MB$/);
    // One short clip may round to 0.0 MB: then there is no rate yet.
    assert.match(lines[1], /^ใช้ได้อีก \(ตามอัตรา 7 วันล่าสุด\)(ประมาณ \d+ วัน|ยังไม่มีข้อมูลการบันทึก 7 วันล่าสุด)$/);
    await page.screenshot({ path: join(artifacts, 'dashboard-disk.png') });
  });
});
