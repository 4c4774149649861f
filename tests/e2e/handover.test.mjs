// Orders scanned back to back with the wedge in the real executable, with
// Chromium's fake camera and an ffmpeg that waits for the test before it
// runs: the next order records while the last clip is still being filed,
// each clip holds the time between its scans, H.264 from the web view is
// copied into the MP4, a web view without H.264 gets its clip encoded with
// libx264 without holding the next order, and a kill during the filing loses
// no clip and files none twice.

// test-needs: quiet machine
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { IDENTIFIER, startWindowManager, waitFor } from './lib/app.mjs';
import {
  allowCamera, attached, click, clipsIn, fixtureDir, gatedFfmpeg, historyRows, localDate, makeCameraVideo, probe,
  startRecordingApp, text, timeline, watchRecordScreen, wedgeType,
} from './lib/record.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const W = 640;

let stopWindowManager;
let fixtures;
let y4m;
before(async () => {
  stopWindowManager = await startWindowManager();
  fixtures = fixtureDir();
  y4m = await makeCameraVideo(fixtures, { width: W, height: 360, fps: 30 });
});
after(() => {
  stopWindowManager();
  rmSync(fixtures, { recursive: true, force: true });
});

const ffmpegRuns = (log) => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n').filter(Boolean) : []);
const savedToasts = (t) => t.toasts.filter((x) => x.startsWith('บันทึกแล้ว'));

// Scans `orderNo` and waits until the stage records it.
async function scan(app, windowId, orderNo) {
  await wedgeType(windowId, orderNo, 15);
  await waitFor(`${orderNo} to record`, async () => (await text(app.page, '.stage.live .live-order')).includes(orderNo))
    .catch(async (err) => {
      throw new Error(`${err.message}; the page shows: ${await text(app.page, '.content')}`);
    });
}

// Each clip plays about as long as from its scan to the next scan (or the stop).
async function assertWholeLengths(day, orders, scannedAt, endedAt) {
  for (const [i, order] of orders.entries()) {
    const info = await probe(join(day, `${order}.mp4`));
    const between = ((scannedAt[i + 1] ?? endedAt) - scannedAt[i]) / 1000;
    assert.equal(info.codec, 'h264', order);
    assert.ok(Math.abs(info.duration - between) < 1, `${order} plays ${info.duration} s of the ${between.toFixed(2)} s between its scans`);
  }
}

describe('back-to-back orders while the last clip is being filed', () => {
  let app;
  let saveDir;
  let day;
  let windowId;
  const gate = () => join(fixtures, 'gate-open');
  const log = () => join(fixtures, 'ffmpeg-runs.txt');
  before(async () => {
    saveDir = join(fixtures, 'handover-clips');
    day = join(saveDir, localDate());
    app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: W } });
    gatedFfmpeg(app.dataDir, { gate: gate(), log: log() });
    windowId = await app.windowId();
    await watchRecordScreen(app.page);
  });
  after(() => {
    writeFileSync(gate(), ''); // nothing left waiting at the exit
    return app?.stop();
  });

  it('starts each scanned order while the clips before it wait for ffmpeg; H.264 is copied, in order, whole', async () => {
    const page = app.page;
    await wedgeType(windowId, 'HO-1', 15);
    await allowCamera(app);
    await attached(page, '.stage.live');
    await sleep(3000);
    await scan(app, windowId, 'HO-2');
    // HO-1 waits in ffmpeg: named under the stage, not filed yet, and other
    // commands still answer at once.
    await waitFor('HO-1 to reach ffmpeg', () => ffmpegRuns(log()).length === 1);
    assert.match(await text(page, '.saving'), /HO-1/);
    assert.equal(existsSync(join(day, 'HO-1.mp4')), false);
    assert.deepEqual(await app.invoke('order_exists', { orderNo: 'HO-1' }), { ok: true, value: false });
    await sleep(3000);
    await scan(app, windowId, 'HO-3');
    assert.match(await text(page, '.saving'), /HO-1, HO-2/);
    await page.screenshot({ path: join(process.env.VELKOR_E2E_ARTIFACTS || fixtures, 'record-filing-while-recording.png') });

    writeFileSync(gate(), '');
    await waitFor('HO-1 and HO-2 filed', () => existsSync(join(day, 'HO-1.mp4')) && existsSync(join(day, 'HO-2.mp4')), 60000);
    await waitFor('their toasts', async () => savedToasts(await timeline(page)).length === 2);
    assert.equal((await text(page, '.stage.live .live-order')).trim(), 'HO-3'); // still recording
    await sleep(1000);
    const stoppedAt = await page.evaluate(() => performance.now());
    await click(page, '.btn-stop');
    await waitFor('HO-3 filed', () => existsSync(join(day, 'HO-3.mp4')), 60000);
    await waitFor('its toast', async () => savedToasts(await timeline(page)).length === 3);

    const t = await timeline(page);
    assert.deepEqual(savedToasts(t).map((x) => x.match(/HO-\d/)[0]), ['HO-1', 'HO-2', 'HO-3']);
    assert.deepEqual(t.live.map(([order]) => order), ['HO-1', 'HO-2', 'HO-3']);
    for (const [i, [order, at]] of t.live.entries()) {
      if (i > 0) console.log(`# ${order}: recording ${Math.round(at - t.enters[i])} ms after its scan`);
    }
    await assertWholeLengths(day, ['HO-1', 'HO-2', 'HO-3'], t.enters, stoppedAt);
    const runs = ffmpegRuns(log());
    assert.equal(runs.length, 3, runs.join('\n'));
    for (const run of runs) assert.match(run, /\.mkv .*-c:v copy .*-movflags \+faststart/);
    const rows = await historyRows(app.dataHome);
    assert.deepEqual(rows.map((r) => [r.order_no, r.recovered]), [['HO-1', 0], ['HO-2', 0], ['HO-3', 0]]);
  });

  it('encodes with libx264 what a web view without H.264 recorded, and the next order still records at once', async () => {
    const page = app.page;
    rmSync(gate());
    rmSync(log());
    await page.evaluate(() => {
      const offered = MediaRecorder.isTypeSupported.bind(MediaRecorder);
      MediaRecorder.isTypeSupported = (type) => !/avc1|h264/i.test(type) && offered(type);
    });
    await page.evaluate(() => { const t = window.__timeline; t.enters = []; t.live = []; t.toasts = []; });
    await scan(app, windowId, 'VP-1');
    await sleep(3000);
    await scan(app, windowId, 'VP-2');
    await waitFor('VP-1 to reach ffmpeg', () => ffmpegRuns(log()).length === 1);
    assert.match(ffmpegRuns(log())[0], /\.webm .*-c:v libx264/);
    assert.match(await text(page, '.saving'), /VP-1/);
    writeFileSync(gate(), '');
    await waitFor('VP-1 filed', () => existsSync(join(day, 'VP-1.mp4')), 60000);
    await sleep(1000);
    const stoppedAt = await page.evaluate(() => performance.now());
    await click(page, '.btn-stop');
    await waitFor('VP-2 filed', () => existsSync(join(day, 'VP-2.mp4')), 60000);
    await waitFor('the toasts', async () => savedToasts(await timeline(page)).length === 2);
    const t = await timeline(page);
    assert.deepEqual(savedToasts(t).map((x) => x.match(/VP-\d/)[0]), ['VP-1', 'VP-2']);
    await assertWholeLengths(day, ['VP-1', 'VP-2'], t.enters, stoppedAt);
    assert.equal(ffmpegRuns(log()).length, 2);
  });
});

describe('the app killed while clips are being filed', () => {
  let app;
  after(() => app?.stop());

  it('files every clip once at the next start', async () => {
    const saveDir = join(fixtures, 'killed-filing-clips');
    const day = join(saveDir, localDate());
    const gate = join(fixtures, 'never-open');
    const log = join(fixtures, 'killed-ffmpeg-runs.txt');
    app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: W } });
    const { dataHome } = app;
    const ffmpeg = gatedFfmpeg(app.dataDir, { gate, log });
    const windowId = await app.windowId();
    await wedgeType(windowId, 'KF-1', 15);
    await allowCamera(app);
    await attached(app.page, '.stage.live');
    await sleep(2000);
    await scan(app, windowId, 'KF-2');
    await sleep(2000);
    await scan(app, windowId, 'KF-3');
    await sleep(2000);
    // KF-1 waits in ffmpeg, KF-2 waits behind it, KF-3 is recording.
    await waitFor('KF-1 to reach ffmpeg', () => ffmpegRuns(log).length === 1);
    app.proc.kill('SIGKILL');
    await app.exited;
    assert.deepEqual(clipsIn(day).filter((f) => !f.startsWith('.')), []);

    rmSync(ffmpeg); // the next start files with the real one
    app = await startRecordingApp({ y4m, saveDir, dataHome });
    await waitFor('every clip filed', () => ['KF-1', 'KF-2', 'KF-3'].every((o) => existsSync(join(day, `${o}.mp4`))), 60000);
    const rows = await waitFor('three rows', async () => {
      const all = await historyRows(dataHome);
      return all.length >= 3 && all;
    });
    await sleep(1000); // time for a second filing, should one come
    assert.deepEqual((await historyRows(dataHome)).map((r) => [r.order_no, r.recovered]).sort(),
      [['KF-1', 1], ['KF-2', 1], ['KF-3', 1]]);
    assert.deepEqual(clipsIn(day).filter((f) => !f.startsWith('.')), ['KF-1.mp4', 'KF-2.mp4', 'KF-3.mp4']);
    for (const row of rows) assert.ok(row.duration_sec >= 1, `${row.order_no} lasts ${row.duration_sec} s`);
    assert.deepEqual(clipsIn(join(dataHome, IDENTIFIER, 'journals')).filter((f) => f !== 'unplayable'), []);
  });
});
