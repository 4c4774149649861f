// A recording camera that fails during a recording, in the real executable
// with Chromium's fake camera: its track ended (as the engine ends it when a
// USB camera is pulled out) stops and files the clip with what it holds,
// says so on the Record screen and marks the row; the next order records
// normally; a black picture and a picture that stands still are warned while
// they last and their seconds kept with the row; a start without any camera
// is refused in Thai.

// test-needs: quiet machine
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startApp, startWindowManager, waitFor } from './lib/app.mjs';
import {
  allowCamera, attached, click, clipsIn, exists, fill, fixtureDir, localDate, makeCameraVideo, probe,
  startRecordingApp, text,
} from './lib/record.mjs';

const run = promisify(execFile);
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

const toastTexts = (page) => page.$$eval('.toast', (els) => els.map((e) => e.textContent));

async function historyRow(app, orderNo) {
  const answer = await app.invoke('search_history', { query: orderNo, dateFrom: '', dateTo: '' });
  assert.equal(answer.ok, true, answer.error);
  return answer.value.find((r) => r.order_no === orderNo);
}

// Keeps every camera stream the page opens (window.__cameras), so the test
// can act on the recording camera's track as a failing camera would; and
// notes when elements first show (window.__seen[selector] = ms).
async function watchPage(page, selectors) {
  await page.evaluate((watched) => {
    const media = navigator.mediaDevices;
    const open = media.getUserMedia.bind(media);
    window.__cameras = [];
    media.getUserMedia = async (constraints) => {
      const stream = await open(constraints);
      window.__cameras.push(stream);
      return stream;
    };
    window.__seen = {};
    const look = () => {
      for (const sel of watched) {
        if (window.__seen[sel] === undefined && document.querySelector(sel)) window.__seen[sel] = performance.now();
      }
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true });
  }, selectors);
}

// Acts on the video track of the camera opened last; answers the page's time.
const onCameraTrack = (page, action) => page.evaluate(`(() => {
  const track = window.__cameras.at(-1).getVideoTracks()[0];
  const at = performance.now();
  (${action})(track);
  return at;
})()`);

async function startByKeyboard(page, orderNo) {
  await fill(page, '.manual input', orderNo);
  await click(page, 'button', '▶ เริ่มบันทึก');
}

// Waits for the clip of `orderNo` and its row; answers both.
async function filed(app, saveDir, orderNo) {
  const clip = join(saveDir, localDate(), `${orderNo}.mp4`);
  await waitFor(`the ${orderNo} clip`, () => existsSync(clip), 60000);
  const row = await waitFor(`the ${orderNo} row`, () => historyRow(app, orderNo), 60000);
  return { clip, row, info: await probe(clip) };
}

describe('the recording camera goes away mid-recording', () => {
  let app;
  let saveDir;
  before(async () => {
    const y4m = await makeCameraVideo(fixtures, { width: W, height: H, seconds: 30 });
    saveDir = join(fixtures, 'lost-clips');
    app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: W } });
  });
  after(() => app.stop());

  it('stops and files the clip within 2 s, says so in Thai, marks the row; the next order records its whole length', async () => {
    const page = app.page;
    await watchPage(page, ['.camera-lost', '.saving']);
    await click(page, '.seg', 'คีย์บอร์ด');
    await startByKeyboard(page, 'CF-1');
    await allowCamera(app);
    await attached(page, '.stage.live');
    await page.waitForTimeout(4000);
    const endedAt = await onCameraTrack(page, (track) => {
      track.stop();
      track.dispatchEvent(new Event('ended'));
    });
    await attached(page, '.camera-lost', '', 5000);
    const seen = await page.evaluate(() => window.__seen);
    assert.ok(seen['.camera-lost'] > endedAt, 'no message before the camera went');
    assert.ok(seen['.camera-lost'] - endedAt < 2000, `message ${seen['.camera-lost'] - endedAt} ms after the end`);
    assert.ok(seen['.saving'] - endedAt < 2000, `stopped ${seen['.saving'] - endedAt} ms after the end`);
    assert.match(await text(page, '.camera-lost'), /กล้องหลุด.*CF-1 ถูกตัดสั้น/);
    await page.screenshot({ path: join(artifacts, 'camera-lost.png') });

    const lost = await filed(app, saveDir, 'CF-1');
    assert.ok(lost.info.duration >= 3 && lost.info.duration <= 6, `clip holds ${lost.info.duration} s`);
    assert.ok(Math.abs(lost.row.duration_sec - lost.info.duration) <= 1,
      `row says ${lost.row.duration_sec} s, file holds ${lost.info.duration} s`);
    assert.equal(lost.row.cut_short, true);
    assert.equal(lost.row.bad_picture_sec, 0);
    await attached(page, '.manual input');
    // Lasting: still there once the clip is filed and the screen is idle.
    await page.waitForTimeout(2500);
    assert.equal(await exists(page, '.camera-lost'), true);
    // Still there on the next visit of the screen, which finds the camera
    // there again (the fake camera never goes) and says so.
    await click(page, '.nav-item', 'ประวัติ');
    await attached(page, '.history-table');
    await click(page, '.nav-item', 'บันทึก');
    await attached(page, '.camera-lost.is-back', '', 10000);
    assert.match(await text(page, '.camera-lost'), /กล้องกลับมาแล้ว.*CF-1/);
    await page.screenshot({ path: join(artifacts, 'camera-back.png') });

    // The next order opens the camera again and records normally.
    await click(page, '.seg', 'คีย์บอร์ด');
    await startByKeyboard(page, 'CF-2');
    await attached(page, '.stage.live');
    assert.equal(await exists(page, '.camera-lost'), false);
    await page.waitForTimeout(5000);
    await click(page, '.btn-stop');
    const next = await filed(app, saveDir, 'CF-2');
    assert.ok(next.info.duration >= 4.5, `the next clip holds ${next.info.duration} s`);
    assert.ok(Math.abs(next.row.duration_sec - next.info.duration) <= 1,
      `row says ${next.row.duration_sec} s, file holds ${next.info.duration} s`);
    assert.equal(next.row.cut_short, false);
    assert.equal(next.row.bad_picture_sec, 0); // a live picture: no warning either

    // The History marks the cut clip in its row, its check and the CSV.
    await click(page, '.nav-item', 'ประวัติ');
    await attached(page, '.history-table .clip-mark-cut-short');
    const marked = await page.$$eval('.history-table tbody tr', (rows) => rows
      .filter((r) => r.querySelector('.clip-mark-cut-short'))
      .map((r) => r.querySelector('td').textContent));
    assert.deepEqual(marked, ['CF-1']);
    await page.evaluate(() => {
      const row = [...document.querySelectorAll('.history-table tbody tr')].find((r) => r.textContent.includes('CF-1'));
      row.querySelector('button[title]').click();
    });
    await attached(page, '.clip-mark-note.clip-mark-cut-short');
    await page.screenshot({ path: join(artifacts, 'camera-lost-history.png') });
    const csv = await app.invoke('export_evidence', { query: 'CF-', dateFrom: '', dateTo: '' });
    assert.equal(csv.ok, true, csv.error);
    const { stdout } = await run('cat', [csv.value]);
    const lines = stdout.replace(/^\uFEFF/, '').trim().split('\n');
    assert.equal(lines[0], 'order_no,started_at,duration_sec,file_size_mb,scan_method,operator,file_path,cut_short,bad_picture_sec');
    assert.match(lines.find((l) => l.startsWith('"CF-1"')), /,1,\d+$/);
    assert.match(lines.find((l) => l.startsWith('"CF-2"')), /,0,\d+$/);
  });
});

describe('a black or frozen picture during a recording', () => {
  let app;
  let saveDir;
  before(async () => {
    // A camera whose picture moves for 2 s and then stands still, as a stalled
    // camera repeats its last frame.
    const y4m = join(fixtures, 'stalls.y4m');
    await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `color=c=0xc0c0c0:s=${W}x${H}:r=15:d=40`,
      '-f', 'lavfi', '-i', 'color=c=0x3050a0:s=60x60:r=15:d=40',
      '-filter_complex', "[0][1]overlay=x='min(t,2)*80':y=60[v]", '-map', '[v]', '-pix_fmt', 'yuv420p',
      '-f', 'yuv4mpegpipe', y4m]);
    saveDir = join(fixtures, 'picture-clips');
    app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: W } });
  });
  after(() => app.stop());

  it('warns of a black picture within 3 s, clears when it is back, and keeps its seconds', async () => {
    const page = app.page;
    await watchPage(page, ['.picture-dark']);
    await click(page, '.seg', 'คีย์บอร์ด');
    await startByKeyboard(page, 'DK-1');
    await allowCamera(app);
    await attached(page, '.stage.live');
    await page.waitForTimeout(500);
    const blackAt = await onCameraTrack(page, (track) => { track.enabled = false; });
    await attached(page, '.picture-dark', '', 5000);
    const seen = await page.evaluate(() => window.__seen);
    assert.ok(seen['.picture-dark'] > blackAt, 'no warning while the picture was live');
    assert.ok(seen['.picture-dark'] - blackAt < 3000, `warned ${seen['.picture-dark'] - blackAt} ms after the picture went black`);
    assert.match(await text(page, '.picture-dark'), /ภาพจากกล้องมืด/);
    await page.screenshot({ path: join(artifacts, 'camera-picture-dark.png') });
    await page.waitForTimeout(1500);
    await onCameraTrack(page, (track) => { track.enabled = true; });
    // (the picture then stands still: the next case)
    await waitFor('the dark warning to go', async () => !(await exists(page, '.picture-dark')), 5000);
    await click(page, '.btn-stop');
    const { row } = await filed(app, saveDir, 'DK-1');
    assert.ok(row.bad_picture_sec >= 3, `bad picture ${row.bad_picture_sec} s`);
    assert.equal(row.cut_short, false);
  });

  it('warns of a picture that stands still within 3 s', async () => {
    const page = app.page;
    await watchPage(page, ['.picture-frozen']);
    await startByKeyboard(page, 'FZ-1');
    await attached(page, '.stage.live');
    const startedAt = await page.evaluate(() => performance.now());
    await attached(page, '.picture-frozen', '', 10000);
    const seen = await page.evaluate(() => window.__seen);
    // The camera's file starts again at this opening: its picture stands still 2 s in.
    const after = seen['.picture-frozen'] - startedAt - 2000;
    assert.ok(after > 0 && after < 3000, `warned ${after} ms after the picture stood still`);
    assert.match(await text(page, '.picture-frozen'), /ภาพจากกล้องค้าง/);
    await page.screenshot({ path: join(artifacts, 'camera-picture-frozen.png') });
    await page.waitForTimeout(2000);
    await click(page, '.btn-stop');
    await waitFor('the warning to go with the recording', async () => !(await exists(page, '.picture-frozen')), 5000);
    const { row } = await filed(app, saveDir, 'FZ-1');
    assert.ok(row.bad_picture_sec >= 3, `bad picture ${row.bad_picture_sec} s`);

    await click(page, '.nav-item', 'ประวัติ');
    await attached(page, '.history-table .clip-mark-bad-picture');
    assert.match(await text(page, '.history-table .clip-mark-bad-picture'), /ภาพมืด\/ค้าง \d+ วินาที/);
  });
});

describe('no camera at all', () => {
  let app;
  let saveDir;
  before(async () => {
    saveDir = join(fixtures, 'no-camera-clips');
    // No fake camera: the web view finds no camera on this machine.
    app = await startApp({ settings: { saveDir, retentionDays: 0, videoWidth: W } });
    await fill(app.page, '.gate-input', 'Tester');
    await app.page.evaluate(() => document.querySelector('.gate-input').form.requestSubmit());
    await attached(app.page, '.record-screen');
    await app.installHostClient();
  });
  after(() => app.stop());

  it('refuses the start with a Thai error and records nothing', async () => {
    const page = app.page;
    const cameras = await page.evaluate(async () => (await navigator.mediaDevices.enumerateDevices())
      .filter((d) => d.kind === 'videoinput').length);
    assert.equal(cameras, 0);
    await click(page, '.seg', 'คีย์บอร์ด');
    await startByKeyboard(page, 'NC-1');
    await waitFor('the refusal', async () => (await toastTexts(page)).some((t) => t.includes('เปิดกล้องไม่สำเร็จ: ไม่พบกล้อง')));
    await page.screenshot({ path: join(artifacts, 'camera-none.png') });
    assert.equal(await exists(page, '.stage.live'), false);
    await attached(page, '.manual input');
    assert.deepEqual(clipsIn(join(saveDir, localDate())), []);
    assert.equal(await historyRow(app, 'NC-1'), undefined);
    const begun = app.commandLog().filter((c) => c.name === 'begin_recording' || c.name === 'save_recording');
    assert.deepEqual(begun, []);
  });
});
