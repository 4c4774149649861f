// Camera mode with the hands-free setting, in the real executable with a
// 1280x720 fake camera: a label read during a recording hands over to the
// next order, while a product's EAN, the running order's own label and a
// label outside the aiming frame do not. One camera serves both: the reader
// reads the recording's own frames.

// test-needs: quiet machine
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startWindowManager, waitFor } from './lib/app.mjs';
import { makeSymbol, makeTimelineVideo, pngSize } from './lib/barcodes.mjs';
import {
  allowCamera, attached, click, fixtureDir, localDate, probe, startRecordingApp, text, historyRows,
} from './lib/record.mjs';

const W = 1280;
const H = 720;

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

const toastTexts = (page) => page.$$eval('.toast', (els) => els.map((e) => e.textContent)).catch(() => []);

// The camera's film, from the start each time the camera opens: order
// SO-1001's label in the middle, a product's EAN-13 in the middle, order
// SO-2002's label at the left edge (outside the aiming frame), then order
// SO-3003's label (Code 128) in the middle.
async function cameraFilm() {
  const centred = async (png, from, to) => {
    const { w, h } = await pngSize(png);
    return { png, x: Math.round((W - w) / 2), y: Math.round((H - h) / 2), from, to };
  };
  const outside = await makeSymbol(fixtures, 'qr', 'SO-2002');
  const shows = [
    await centred(await makeSymbol(fixtures, 'qr', 'SO-1001'), 1, 3),
    await centred(await makeSymbol(fixtures, 'ean13', '885123456789', { scale: 2 }), 4.5, 6.5),
    { png: outside, x: 40, y: Math.round((H - (await pngSize(outside)).h) / 2), from: 8, to: 10 },
    await centred(await makeSymbol(fixtures, 'code128', 'SO-3003', { scale: 2 }), 11.5, 13.5),
  ];
  return makeTimelineVideo(join(fixtures, 'hands-free.y4m'), { width: W, height: H, fps: 30, seconds: 16, noise: 12, shows });
}

describe('hands-free hand-over', () => {
  let app;
  after(() => app?.stop());

  it('hands over on the next label only, reading the recording\'s own frames', async () => {
    const y4m = await cameraFilm();
    const saveDir = join(fixtures, 'clips');
    app = await startRecordingApp({
      y4m, saveDir, settings: { videoWidth: W, handsFreeScan: true, orderPattern: '^SO-\\d+$' },
    });
    await click(app.page, '.seg', 'กล้อง');
    await allowCamera(app);
    // Idle, the first label starts its order.
    await attached(app.page, '.stage.live', '', 30000);
    assert.equal((await text(app.page, '.live-order')).trim(), 'SO-1001');
    await attached(app.page, '.scan-frame-live');

    // Its own label, the EAN and the label outside the frame pass by; the
    // next order's label hands over.
    await waitFor('the hand-over to SO-3003', async () => (await text(app.page, '.live-order')).trim() === 'SO-3003', 40000);
    const [first] = await historyRows(app.dataHome);
    assert.equal(first.order_no, 'SO-1001');
    assert.equal(first.scan_method, 'camera');
    assert.ok(first.duration_sec >= 9, `SO-1001 recorded ${first.duration_sec} s`);

    // The second recording sees the whole film again (the camera restarts
    // it): the previous order's label, the EAN, the label outside, its own.
    await waitFor('the second recording to pass its film', async () => (await text(app.page, '.timer')) >= '00:15', 60000);
    assert.equal((await text(app.page, '.live-order')).trim(), 'SO-3003');
    await click(app.page, '.btn-stop');
    await waitFor('the second clip\'s row', async () => (await historyRows(app.dataHome)).length === 2, 60000);
    assert.deepEqual((await historyRows(app.dataHome)).map((r) => r.order_no), ['SO-1001', 'SO-3003']);
    assert.ok(!(await toastTexts(app.page)).some((t) => t.includes('ไม่ตรงรูปแบบ')), 'no pattern warning');

    // The first clip, recorded with the reader running all along.
    const clip = join(saveDir, localDate(), 'SO-1001.mp4');
    assert.ok(existsSync(clip));
    const info = await probe(clip);
    assert.equal(info.width, W);
    assert.equal(info.height, H);
    console.log(`recorded with the reader running: ${info.frames} frames in ${info.duration.toFixed(1)} s, `
      + `${(info.frames / info.duration).toFixed(1)} fps`);
  });
});
