// Camera mode with the hands-free setting, in the real executable with a
// 1280x720 fake camera: a label read during a recording hands over to the
// next order, while a product's EAN, the running order's own label and a
// label outside the aiming frame do not. One camera serves both: the reader
// reads the recording's own frames. Without an order pattern, product codes
// (EAN-13, UPC-A) start nothing and end nothing, and a label left in view
// after the last stop starts no new recording.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, renameSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startWindowManager, waitFor } from './lib/app.mjs';
import { makeSymbol, makeTimelineVideo, pngSize } from './lib/barcodes.mjs';
import {
  allowCamera, attached, click, exists, fixtureDir, localDate, probe, startRecordingApp, text, historyRows,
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

// A picture shown in the middle of the camera's picture from `from` to `to` seconds.
async function centred(png, from, to) {
  const { w, h } = await pngSize(png);
  return { png, x: Math.round((W - w) / 2), y: Math.round((H - h) / 2), from, to };
}

const toastTexts = (page) => page.$$eval('.toast', (els) => els.map((e) => e.textContent)).catch(() => []);

// The camera's film, from the start each time the camera opens: order
// SO-1001's label in the middle, a product's EAN-13 in the middle, order
// SO-2002's label at the left edge (outside the aiming frame), then order
// SO-3003's label (Code 128) in the middle.
async function cameraFilm() {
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

// Films for the shop without an order pattern. The first: order SO-HF-1's
// label, a product's EAN-13, a product's UPC-A (each in the middle of the
// aiming frame), then order SO-HF-2's label. The second, put in place once
// SO-HF-2 records (the camera reads its file anew at each opening): SO-HF-2's
// label lying in view, the two products, the label again.
async function productFilms() {
  const ean = await makeSymbol(fixtures, 'ean13', '885123456789', { scale: 3 });
  const upc = await makeSymbol(fixtures, 'upca', '03600029145', { scale: 3 });
  const next = await makeSymbol(fixtures, 'code128', 'SO-HF-2', { scale: 2 });
  const first = await makeTimelineVideo(join(fixtures, 'no-pattern-1.y4m'), {
    width: W, height: H, fps: 30, seconds: 18, noise: 12, shows: [
      await centred(await makeSymbol(fixtures, 'qr', 'SO-HF-1'), 1, 5),
      await centred(ean, 6, 8),
      await centred(upc, 9, 11),
      await centred(next, 12.5, 16),
    ],
  });
  const second = await makeTimelineVideo(join(fixtures, 'no-pattern-2.y4m'), {
    width: W, height: H, fps: 30, seconds: 16, noise: 12, shows: [
      await centred(next, 0, 4), await centred(ean, 5, 7), await centred(upc, 8, 10), await centred(next, 11, 16),
    ],
  });
  return { first, second };
}

describe('hands-free with no order pattern', () => {
  let app;
  after(() => app?.stop());

  it('files labels only: products in view start and end nothing, and a label left in view after the stop starts no recording', async () => {
    const films = await productFilms();
    const camera = join(fixtures, 'no-pattern-camera.y4m');
    renameSync(films.first, camera);
    const saveDir = join(fixtures, 'no-pattern-clips');
    app = await startRecordingApp({ y4m: camera, saveDir, settings: { videoWidth: W, handsFreeScan: true, orderPattern: '' } });
    const { page } = app;
    // Every notice the stage shows, and every recording that starts.
    await page.evaluate(() => {
      window.__seen = { notices: [], recordings: [] };
      new MutationObserver(() => {
        const notice = document.querySelector('.scan-notice')?.textContent;
        if (notice && window.__seen.notices.at(-1) !== notice) window.__seen.notices.push(notice);
        const order = document.querySelector('.stage.live .live-order')?.textContent.trim();
        if (order && window.__seen.recordings.at(-1) !== order) window.__seen.recordings.push(order);
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    const seen = () => page.evaluate(() => window.__seen);

    await click(page, '.seg', 'กล้อง');
    await allowCamera(app);
    await attached(page, '.stage.live', '', 30000);
    assert.equal((await text(page, '.live-order')).trim(), 'SO-HF-1', JSON.stringify(await seen()));

    // The EAN-13 and the UPC-A pass through the aiming frame; the next label hands over.
    await waitFor('the hand-over to SO-HF-2', async () => (await text(page, '.live-order')).trim() === 'SO-HF-2', 40000);
    renameSync(films.second, camera);
    const [first] = await waitFor('SO-HF-1\'s row', async () => {
      const rows = await historyRows(app.dataHome);
      return rows.length ? rows : null;
    }, 60000);
    assert.equal(first.order_no, 'SO-HF-1');
    assert.ok(first.duration_sec >= 9, `SO-HF-1 recorded ${first.duration_sec} s: a product ended it`);
    // (Whether the products were read while it recorded shows in the notices;
    // a loaded machine reads a few frames a second, so it is not required.)
    console.log(`notices while SO-HF-1 recorded: ${(await seen()).notices.join(' | ')}`);

    // Stopped with its label in view: the camera goes on reading it, and the
    // products, and starts nothing.
    await waitFor('SO-HF-2 to record a while', async () => (await text(page, '.timer')) >= '00:14', 60000);
    await click(page, '.btn-stop');
    await waitFor('SO-HF-2\'s row', async () => (await historyRows(app.dataHome)).length === 2, 60000);
    const recordedAt = async () => (await seen()).notices.findIndex((n) => n.startsWith('บันทึกไปแล้ว: SO-HF-2'));
    await waitFor('the idle camera to show the recorded label', async () => (await recordedAt()) >= 0, 30000);
    // The products pass, and the label lies there again.
    await waitFor('a product read while idle', async () => {
      const { notices } = await seen();
      return notices.slice(await recordedAt()).some((n) => n.startsWith('สินค้า: '));
    }, 40000);
    await waitFor('the label again', async () => (await seen()).notices.at(-1).startsWith('บันทึกไปแล้ว: SO-HF-2'), 40000);
    assert.equal(await exists(page, '.stage.live'), false);
    const { notices, recordings } = await seen();
    console.log(`notices: ${notices.join(' | ')}`);
    assert.deepEqual(recordings, ['SO-HF-1', 'SO-HF-2']);
    assert.deepEqual((await historyRows(app.dataHome)).map((r) => r.order_no), ['SO-HF-1', 'SO-HF-2']);
    assert.ok(!(await toastTexts(page)).some((t) => t.includes('เคยบันทึกแล้ว')), 'no duplicate warning: nothing was started again');
  });
});
