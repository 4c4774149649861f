// Recordings survive what interrupts them, in the real executable with the
// fake camera: the host killed with SIGKILL mid-recording (filed at the next
// start), the web view's process killed mid-recording (filed at once, the
// app goes on), and the window closed mid-recording (filed before the exit).
// Each clip lands in its day folder under its order number with a row that
// says it was recovered.

// test-needs: quiet machine
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { IDENTIFIER, startWindowManager, waitFor } from './lib/app.mjs';
import {
  allowCamera, attached, click, clipsIn, fill, fixtureDir, localDate, makeCameraVideo, probe, startRecordingApp, submit, text, historyRows,
} from './lib/record.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let stopWindowManager;
let fixtures;
let y4m;
before(async () => {
  stopWindowManager = await startWindowManager();
  fixtures = fixtureDir();
  y4m = await makeCameraVideo(fixtures, { width: 640, height: 360 });
});
after(() => {
  stopWindowManager();
  rmSync(fixtures, { recursive: true, force: true });
});

const toastTexts = (page) => page.$$eval('.toast', (els) => els.map((e) => e.textContent)).catch(() => []);
const journals = (dataHome) => clipsIn(join(dataHome, IDENTIFIER, 'journals')).filter((f) => f !== 'unplayable');

// Starts recording `orderNo` from the manual form and waits until the timer shows `seconds`.
async function recordFor(app, orderNo, seconds, { allow = true } = {}) {
  await click(app.page, '.seg', 'คีย์บอร์ด');
  await fill(app.page, '.manual input', orderNo);
  await click(app.page, 'button', '▶ เริ่มบันทึก');
  if (allow) await allowCamera(app);
  await attached(app.page, '.stage.live', '', 30000);
  const mmss = `00:${String(seconds).padStart(2, '0')}`;
  await waitFor(`the timer at ${mmss}`, async () => (await text(app.page, '.timer')) >= mmss, 60000);
}

async function assertRecoveredClip(saveDir, dataHome, orderNo, minSeconds) {
  const clip = join(saveDir, localDate(), `${orderNo}.mp4`);
  await waitFor(`${clip}`, () => existsSync(clip), 60000).catch(async (err) => {
    throw new Error(`${err.message}; the save folder has ${JSON.stringify(clipsIn(saveDir))}, the day folder ${JSON.stringify(clipsIn(join(saveDir, localDate())))}; rows ${JSON.stringify(await historyRows(dataHome))}; journals ${JSON.stringify(journals(dataHome))}`);
  });
  // ffmpeg writes the MP4 under its own name: the row says it is complete.
  const row = await waitFor(`the row of ${orderNo}`, async () => (await historyRows(dataHome)).find((r) => r.order_no === orderNo));
  const info = await probe(clip);
  assert.ok(info.duration >= minSeconds, `${orderNo} plays ${info.duration} s`);
  assert.equal(row.file_path, clip);
  assert.equal(row.recovered, 1);
  assert.ok(row.duration_sec >= minSeconds, `row duration ${row.duration_sec}`);
  assert.equal(row.scan_method, 'keyboard');
  assert.equal(row.operator, 'Tester');
  assert.deepEqual(journals(dataHome), []);
}

describe('the host killed mid-recording', () => {
  let app;
  after(() => app?.stop());

  it('files the clip at the next start, marks it recovered and says so', async () => {
    const saveDir = join(fixtures, 'killed-clips');
    app = await startRecordingApp({ y4m, saveDir });
    const { dataHome } = app;
    await recordFor(app, 'SO-KILL', 8);
    app.proc.kill('SIGKILL');
    await app.exited;
    assert.equal(existsSync(join(saveDir, localDate(), 'SO-KILL.mp4')), false);
    assert.equal(journals(dataHome).length, 2); // its description and its media

    app = await startRecordingApp({ y4m, saveDir, dataHome });
    await waitFor('the recovery toast', async () => (await toastTexts(app.page)).some((t) => t.includes('กู้คืนคลิป') && t.includes('1 คลิป')));
    await assertRecoveredClip(saveDir, dataHome, 'SO-KILL', 6);
  });
});

describe('the web view process killed mid-recording', () => {
  let app;
  after(() => app?.stop());

  it('files the clip at once and the Record screen is ready again', async () => {
    const saveDir = join(fixtures, 'renderer-clips');
    app = await startRecordingApp({ y4m, saveDir });
    // The piece on its way and the one being recorded may be lost: up to two seconds.
    await recordFor(app, 'SO-RENDERER', 5);
    const cdp = await app.browser.newBrowserCDPSession();
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    const renderers = processInfo.filter((p) => p.type === 'renderer');
    assert.ok(renderers.length > 0, JSON.stringify(processInfo));
    for (const r of renderers) process.kill(r.id, 'SIGKILL');

    await assertRecoveredClip(saveDir, app.dataHome, 'SO-RENDERER', 3);
    assert.equal(app.proc.exitCode, null, 'the app is still running');
    // The page came back by itself: look at it through a new connection.
    await app.browser.close().catch(() => {});
    await app.connect();
    await attached(app.page, '.gate-input');
    await waitFor('the recovery toast', async () => (await toastTexts(app.page)).some((t) => t.includes('กู้คืนคลิป')))
      .catch(() => {}); // it may have come and gone while reconnecting
    await fill(app.page, '.gate-input', 'Tester');
    await submit(app.page, '.gate-input');
    await attached(app.page, '.idle-title', 'พร้อมรับรหัส');
    // and records the next order (the camera answer holds for the whole run)
    await recordFor(app, 'SO-NEXT', 2, { allow: false });
  });
});

describe('the window closed mid-recording', () => {
  it('files the clip before the process ends', async () => {
    const saveDir = join(fixtures, 'closed-clips');
    const app = await startRecordingApp({ y4m, saveDir });
    await recordFor(app, 'SO-CLOSED', 5);
    const status = await app.close();
    assert.equal(status.code ?? status, 0);
    await assertRecoveredClip(saveDir, app.dataHome, 'SO-CLOSED', 3);
    assert.deepEqual(readdirSync(join(saveDir, localDate())), ['SO-CLOSED.mp4']);
  });
});
