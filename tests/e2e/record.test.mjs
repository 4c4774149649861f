// The Record screen in the real executable with Chromium's fake camera fed
// from a Y4M video made by the test: camera mode with a QR code, the wedge
// scanner typed with xdotool, the next-order hand-over and the automatic stop,
// and a failed save that keeps the clip until the retry saves it.

// test-needs: quiet machine
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startWindowManager, waitFor } from './lib/app.mjs';
import {
  allowCamera, attached, click, clipsIn, exists, fill, text, fixtureDir, frameAt, localDate, makeCameraVideo, probe, startRecordingApp, wedgeType,
} from './lib/record.mjs';

const artifacts = process.env.VELKOR_E2E_ARTIFACTS || join(process.cwd(), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const W = 640;
const H = 360;
let stopWindowManager;
let fixtures;
before(async () => {
  stopWindowManager = await startWindowManager();
  fixtures = fixtureDir();
});
after(() => {
  stopWindowManager();
  rmSync(fixtures, { recursive: true, force: true });
});

async function historyRow(app, orderNo) {
  const answer = await app.invoke('search_history', { query: orderNo, dateFrom: '', dateTo: '' });
  assert.equal(answer.ok, true, answer.error);
  return answer.value.find((r) => r.order_no === orderNo);
}

const toastTexts = (page) => page.$$eval('.toast', (els) => els.map((e) => e.textContent));

describe('camera mode: a QR code in the picture starts the recording', () => {
  let app;
  let saveDir;
  before(async () => {
    const y4m = await makeCameraVideo(fixtures, { width: W, height: H, qrText: 'SO-12345', qrFrom: 1, qrTo: 4 });
    saveDir = join(fixtures, 'camera-clips');
    app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: W, stampStoreName: 'ร้านทดสอบ', stampNote: 'ระวังแตก' } });
  });
  after(() => app.stop());

  it('records SO-12345 once the code is read, shows the live stage, and files the clip on stop', async () => {
    const page = app.page;
    await click(page, '.seg', 'กล้อง');
    await allowCamera(app);
    await attached(page, '.stage.live', '', 30000);
    assert.match(await text(page, '.live-order'), /SO-12345/);
    assert.equal(await page.$eval('.seg', (b) => b.disabled), true);
    await page.waitForTimeout(3000);
    await page.screenshot({ path: join(artifacts, 'record-live-camera.png') });
    await click(page, '.btn-stop');
    await waitFor('the saved toast', async () => (await toastTexts(page)).some((t) => t.includes('บันทึกแล้ว: SO-12345')));
    assert.match(await text(page, '.ready-note'), /^ล่าสุด: SO-12345 · [\d.]+ MB · \d+s$/);

    const clip = join(saveDir, localDate(), 'SO-12345.mp4');
    assert.ok(existsSync(clip), `${clip} missing; day folder has ${clipsIn(join(saveDir, localDate()))}`);
    const info = await probe(clip);
    assert.equal(info.codec, 'h264');
    assert.deepEqual([info.width, info.height], [W, H]);
    assert.equal(info.audio, false);

    const row = await historyRow(app, 'SO-12345');
    assert.equal(row.scan_method, 'camera');
    assert.equal(row.operator, 'Tester');
    assert.equal(row.file_path, clip);
    assert.ok(row.duration_sec >= 3, `duration ${row.duration_sec}`);

    // The caption is in the recorded picture: the red REC dot at the top left
    // (centre m + h/2, m + 0.6 h with m = 13, h = 14 at 640 px) and the dark
    // band at the bottom, over a light grey camera picture.
    const frame = await frameAt(clip, 1, W, H);
    const [r, g, b] = frame.pixel(13 + 7, 13 + 8.4);
    assert.ok(r > 180 && g < 110 && b < 110, `REC dot pixel ${[r, g, b]}`);
    // (x = 60 keeps clear of the QR code in the middle and of the caption's text)
    const [bandR] = frame.pixel(60, H - 2);
    const [aboveR] = frame.pixel(60, H - 100);
    assert.ok(aboveR > 170, `camera picture above the band ${aboveR}`);
    assert.ok(bandR < aboveR * 0.5, `band ${bandR} against picture ${aboveR}`);
  });
});

describe('scanner mode: wedge codes typed with xdotool', () => {
  let app;
  let saveDir;
  before(async () => {
    const y4m = await makeCameraVideo(fixtures, { width: W, height: H });
    saveDir = join(fixtures, 'scanner-clips');
    app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: W, autoStopSec: 5 } });
  });
  after(() => app.stop());

  it('starts on a code, hands over to the next order at once, and stops by itself at autoStopSec', async () => {
    const page = app.page;
    const windowId = await app.windowId();
    await wedgeType(windowId, 'SO-1001');
    await allowCamera(app);
    await attached(page, '.stage.live');
    assert.match(await text(page, '.live-order'), /SO-1001/);

    await page.waitForTimeout(1500);
    await wedgeType(windowId, 'SO-1002');
    await waitFor('SO-1002 to record', async () => /SO-1002/.test(await text(page, '.live-order')));

    const day = join(saveDir, localDate());
    await waitFor('the SO-1001 clip', () => existsSync(join(day, 'SO-1001.mp4')), 30000);
    // The clip went to the core while it was recorded; the stop filed it,
    // and the next order's checks did not wait for that.
    const filing = ['order_exists', 'begin_recording', 'finish_recording', 'save_recording'];
    const names = app.commandLog().filter((c) => filing.includes(c.name))
      .map((c) => (c.name === 'finish_recording' ? c.name : `${c.name} ${JSON.parse(c.args).orderNo}`));
    assert.deepEqual(names.slice(0, 2), ['order_exists SO-1001', 'begin_recording SO-1001']);
    assert.deepEqual(names.slice(2, 5).sort(), ['begin_recording SO-1002', 'finish_recording', 'order_exists SO-1002']);
    assert.equal(names.includes('save_recording'), false);
    assert.ok(app.commandLog().some((c) => c.name === 'append_recording'));
    assert.equal((await historyRow(app, 'SO-1001')).scan_method, 'scanner');

    // Nothing more is typed: SO-1002 ends by the automatic stop.
    await waitFor('the automatic stop', () => existsSync(join(day, 'SO-1002.mp4')), 30000);
    const row = await waitFor('the SO-1002 row', () => historyRow(app, 'SO-1002'));
    assert.ok(row.duration_sec >= 5 && row.duration_sec <= 6, `duration ${row.duration_sec}`);
    const info = await probe(join(day, 'SO-1002.mp4'));
    assert.ok(info.duration >= 4.5 && info.duration <= 6.5, `clip length ${info.duration}`);
    await attached(page, '.idle');
  });
});

describe('a save that fails keeps the clip', () => {
  let app;
  let saveDir;
  before(async () => {
    const y4m = await makeCameraVideo(fixtures, { width: W, height: H });
    saveDir = join(fixtures, 'failing-clips');
    mkdirSync(saveDir, { recursive: true });
    app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: W } });
  });
  after(() => app.stop());

  it('shows the failure, refuses new orders, and the retry saves the clip once the folder is writable', async () => {
    const page = app.page;
    await click(page, '.seg', 'คีย์บอร์ด');
    await fill(page, '.manual input', 'SO-2001');
    await click(page, 'button', '▶ เริ่มบันทึก');
    await allowCamera(app);
    await attached(page, '.stage.live');
    await page.waitForTimeout(2000);

    // The day folder cannot be made: a file stands in its place. (Tests run
    // as root, for whom a read-only folder is still writable.)
    const day = join(saveDir, localDate());
    writeFileSync(day, 'not a folder');
    await click(page, '.btn-stop');
    await attached(page, 'button', 'ลองบันทึกอีกครั้ง');
    await waitFor('the error toast', async () => (await toastTexts(page)).length > 0);
    const toasts = await toastTexts(page);
    assert.ok(toasts.some((t) => t.includes('บันทึกไฟล์ไม่สำเร็จ: ')), toasts.join(' | '));
    assert.match(await text(page, '.unsaved'), /SO-2001/);
    await page.screenshot({ path: join(artifacts, 'record-save-failed.png') });

    // No new order while the clip waits: the form is gone and a scanned code is refused.
    assert.equal(await exists(page, '.manual'), false);
    await wedgeType(await app.windowId(), 'SO-2002');
    await waitFor('the refusal', async () => (await toastTexts(page)).some((t) => t.includes('มีคลิปที่ยังไม่ได้บันทึก')));
    assert.equal(await exists(page, '.stage.live'), false);

    rmSync(day);
    await click(page, 'button', 'ลองบันทึกอีกครั้ง');
    await waitFor('the saved toast', async () => (await toastTexts(page)).some((t) => t.includes('บันทึกแล้ว: SO-2001')));
    assert.ok(existsSync(join(day, 'SO-2001.mp4')), `day folder has ${clipsIn(day)}`);
    const row = await historyRow(app, 'SO-2001');
    assert.equal(row.scan_method, 'keyboard');
    assert.ok(row.duration_sec >= 2);
    await attached(page, '.manual input');
    assert.equal(await exists(page, 'button', 'ลองบันทึกอีกครั้ง'), false);
  });
});

describe('saves that overlap', () => {
  let app;
  let saveDir;
  before(async () => {
    const y4m = await makeCameraVideo(fixtures, { width: W, height: H });
    saveDir = join(fixtures, 'overlapping-clips');
    app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: W } });
  });
  after(() => app.stop());

  it('keeps both clips when the screen is left mid-recording, reopened and both saves fail', async () => {
    const page = app.page;
    // An ffmpeg in the data folder that waits for the test before it fails,
    // so the first save is still running when the screen is reopened.
    const gate = join(app.dataDir, 'gate-open');
    writeFileSync(join(app.dataDir, 'ffmpeg'), `#!/bin/sh\nwhile [ ! -e '${gate}' ]; do sleep 0.05; done\nexit 1\n`);
    chmodSync(join(app.dataDir, 'ffmpeg'), 0o755);

    await click(page, '.seg', 'คีย์บอร์ด');
    await fill(page, '.manual input', 'SO-3001');
    await click(page, 'button', '▶ เริ่มบันทึก');
    await allowCamera(app);
    await attached(page, '.stage.live');
    await page.waitForTimeout(2000);
    await click(page, '.nav-item', 'ประวัติ'); // leaving stops SO-3001 and saves it in the background
    await waitFor('the first save to reach ffmpeg', () => app.commandLog().some((c) => c.name === 'finish_recording'));
    await click(page, '.nav-item', 'บันทึก');
    // The next order is asked for while the first save still runs (its
    // duplicate check waits behind that save).
    await click(page, '.seg', 'คีย์บอร์ด');
    await fill(page, '.manual input', 'SO-3002');
    await click(page, 'button', '▶ เริ่มบันทึก');

    // The day folder is replaced by a file, then ffmpeg goes on: the first save fails ...
    const day = join(saveDir, localDate());
    rmSync(day, { recursive: true, force: true });
    writeFileSync(day, 'not a folder');
    writeFileSync(gate, '');
    // ... the second recording starts, and its save fails too.
    await attached(page, '.stage.live');
    await page.waitForTimeout(2000);
    await click(page, '.btn-stop');
    await attached(page, '.unsaved-title', '(2 คลิป)');
    assert.match(await text(page, '.unsaved'), /SO-3001/);
    await page.screenshot({ path: join(artifacts, 'record-two-unsaved.png') });

    rmSync(day);
    await click(page, 'button', 'ลองบันทึกอีกครั้ง');
    await waitFor('both saved', async () => existsSync(join(day, 'SO-3001.mp4')) && existsSync(join(day, 'SO-3002.mp4')), 120000);
    assert.ok(await historyRow(app, 'SO-3001'));
    assert.ok(await historyRow(app, 'SO-3002'));
    await attached(page, '.manual input');
    assert.equal(await exists(page, '.unsaved'), false);
  });
});
