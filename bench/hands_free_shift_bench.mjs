// A hands-free shift at one station in the real executable under Xvfb: one
// 1280x720 camera in camera mode with hands-free scanning and no order
// pattern (a shop's default). During each order's recording two products'
// codes (an EAN-13 and a UPC-A) pass through the aiming frame, then the next
// order's label shows and hands over. The camera reads its Y4M file anew at
// each opening, so the film of order i (products, then label i+1) is put in
// place while order i-1 records.
// Reports: every label filed once and no product filed; the recorded frame
// rate of the clips (frames over duration, by ffprobe); the resident memory
// of the host and all of the web view's processes per clip from order 20 to
// the last. Goals: all labels once, no product, >= 27 fps, < 0.5 MB per clip.
// Usage (xvfb-run -a): VELKOR_EXE=build/velkor node bench/hands_free_shift_bench.mjs
// VELKOR_HF_SHIFT_ORDERS (default 100) sets the number of orders.
import { execFile } from 'node:child_process';
import { closeSync, openSync, readFileSync, renameSync, rmSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startWindowManager, waitFor } from '../tests/e2e/lib/app.mjs';
import { makeSymbol, makeTimelineVideo, pngSize } from '../tests/e2e/lib/barcodes.mjs';
import {
  allowCamera, click, clipsIn, exists, fixtureDir, localDate, probe, startRecordingApp, text,
} from '../tests/e2e/lib/record.mjs';
import { memory, perProcess, slope } from './process_memory.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ORDERS = Number(process.env.VELKOR_HF_SHIFT_ORDERS || 100);
const FROM = Math.min(20, ORDERS - 1);
const W = 1280;
const H = 720;
const FPS = 30;
const FILM_SEC = 4;
const LABEL_FROM_SEC = 1.6; // the products before, the next label from here to the film's end
const GOAL_MB_PER_CLIP = 0.5;
const GOAL_FPS = 27;
const EAN = '8851234567898';
const UPC = '036000291452';
const orderNo = (i) => `SO-HF-${String(i).padStart(4, '0')}`;

// The products' part of every film, made once: a grey table with a camera's
// grain, the EAN-13 then the UPC-A in the middle; the label's part is the
// same table, onto whose frames each order's label is pasted.
async function baseFilm(dir) {
  const centred = async (png, from, to) => {
    const { w, h } = await pngSize(png);
    return { png, x: Math.round((W - w) / 2), y: Math.round((H - h) / 2), from, to };
  };
  const path = await makeTimelineVideo(join(dir, 'base.y4m'), {
    width: W, height: H, fps: FPS, seconds: FILM_SEC, noise: 12, shows: [
      await centred(await makeSymbol(dir, 'ean13', EAN.slice(0, 12), { scale: 3 }), 0, LABEL_FROM_SEC / 2 - 0.05),
      await centred(await makeSymbol(dir, 'upca', UPC.slice(0, 11), { scale: 3 }), LABEL_FROM_SEC / 2, LABEL_FROM_SEC - 0.05),
    ],
  });
  const bytes = readFileSync(path);
  const headerEnd = bytes.indexOf(0x0a) + 1;
  const frameBytes = W * H * 3 / 2;
  const frames = [];
  for (let at = headerEnd; at < bytes.length; at += 6 + frameBytes) frames.push(bytes.subarray(at + 6, at + 6 + frameBytes));
  return { header: bytes.subarray(0, headerEnd), frames };
}

// Order i's label (a QR code or a Code 128 in turn) as grey pixels.
async function labelPixels(dir, i) {
  const png = await makeSymbol(dir, i % 2 ? 'code128' : 'qr', orderNo(i), { scale: 2 });
  const { w, h } = await pngSize(png);
  const { stdout } = await run('convert', [png, '-depth', '8', 'gray:-'], { encoding: 'buffer', maxBuffer: w * h + 1024 });
  return { w, h, gray: stdout };
}

// A copy of a frame (Y4M 4:2:0) with a label pasted in its middle, with no
// colour over it (the chroma planes at their middle value).
function withLabel(frame, label) {
  const x0 = Math.round((W - label.w) / 2);
  const y0 = Math.round((H - label.h) / 2);
  const pasted = Buffer.from(frame);
  for (let y = 0; y < label.h; y++) label.gray.copy(pasted, (y0 + y) * W + x0, y * label.w, (y + 1) * label.w);
  for (const plane of [W * H, W * H * 5 / 4]) {
    for (let y = y0 >> 1; y < (y0 + label.h + 1) >> 1; y++) {
      pasted.fill(128, plane + y * (W / 2) + (x0 >> 1), plane + y * (W / 2) + ((x0 + label.w + 1) >> 1));
    }
  }
  return pasted;
}

// Writes the film that shows the products (or, with `first`, that order's
// label instead), then order `next`'s label, and puts it in place of the
// camera's file.
// (The labels' pixels are made beforehand: a film must be in place before
// the recording that opens it, a few seconds after the last one.)
async function putFilm(base, labels, camera, next, first = 0) {
  const label = labels[next];
  const before = first ? labels[first] : null;
  const part = `${camera}.part`;
  const fd = openSync(part, 'w');
  try {
    writeSync(fd, base.header);
    base.frames.forEach((frame, n) => {
      writeSync(fd, Buffer.from('FRAME\n'));
      if (n >= LABEL_FROM_SEC * FPS) writeSync(fd, withLabel(frame, label));
      else writeSync(fd, before ? withLabel(frame, before) : frame);
    });
  } finally {
    closeSync(fd);
  }
  renameSync(part, camera);
}

const fixtures = fixtureDir();
const stopWm = await startWindowManager();
let app;
try {
  const base = await baseFilm(fixtures);
  const labelImages = [null];
  for (let i = 1; i <= ORDERS; i++) labelImages.push(await labelPixels(fixtures, i));
  const camera = join(fixtures, 'camera.y4m');
  // The first film: order 1's label, then order 2's (the recording of order
  // 1 may open it, or the next one when that is in place by then).
  await putFilm(base, labelImages, camera, 2, 1);
  const saveDir = join(fixtures, 'clips');
  app = await startRecordingApp({ y4m: camera, saveDir, settings: { videoWidth: W, handsFreeScan: true, orderPattern: '' } });
  const { page } = app;
  await click(page, '.seg', 'กล้อง');
  await allowCamera(app);
  await putFilm(base, labelImages, camera, 2); // order 1's recording opens this one
  const started = Date.now();
  const samples = [];
  for (let i = 1; i <= ORDERS; i++) {
    const live = await waitFor(`${orderNo(i)} to record`, async () => {
      const shown = (await text(page, '.stage.live .live-order')).trim();
      return shown === orderNo(i) ? 'ok' : (shown && shown !== orderNo(i - 1) ? shown : false);
    }, 60000);
    if (live !== 'ok') throw new Error(`order ${orderNo(i)} expected, ${live} records`);
    // Order i's camera is open on its film: the next one is put in place
    // (the last order's film shows its own label: nothing follows it).
    if (i < ORDERS) await putFilm(base, labelImages, camera, Math.min(i + 2, ORDERS));
    const m = memory(app.proc.pid);
    samples.push([i, m.all, m]);
    if (i === 1 || i === FROM || i === ORDERS || i % 25 === 0) {
      console.log(`  order ${i}: all ${m.all.toFixed(0)} MB (host ${m.host.toFixed(0)}, web view ${m.webView.toFixed(0)}); `
        + `${((Date.now() - started) / 1000).toFixed(0)} s; ${perProcess(app.proc.pid)}`);
    }
  }
  // The last order is stopped by its button, with its label in view.
  await sleep((LABEL_FROM_SEC + 0.5) * 1000);
  await click(page, '.btn-stop');
  await waitFor('the screen idle', async () => !(await exists(page, '.stage.live')) && !(await exists(page, '.saving')), 60000);
  await sleep(6000); // the idle camera reads the film once more: nothing may start
  const after = (await text(page, '.live-order')).trim();

  const rows = (await app.invoke('search_history', { query: '', dateFrom: '', dateTo: '' })).value ?? [];
  const count = new Map();
  for (const r of rows) count.set(r.order_no, (count.get(r.order_no) ?? 0) + 1);
  const labels = Array.from({ length: ORDERS }, (_, k) => orderNo(k + 1));
  const notOnce = labels.filter((o) => count.get(o) !== 1);
  const products = rows.filter((r) => r.order_no === EAN || r.order_no === UPC || /^\d+$/.test(r.order_no));
  const others = rows.filter((r) => !labels.includes(r.order_no));

  const day = join(saveDir, localDate());
  let frames = 0;
  let seconds = 0;
  const perClip = [];
  for (const file of clipsIn(day).filter((f) => /^SO-HF-\d+\.(mp4|webm)$/.test(f))) {
    const info = await probe(join(day, file));
    frames += info.frames;
    seconds += info.duration;
    perClip.push(info.frames / info.duration);
  }
  perClip.sort((a, b) => a - b);

  const first = samples[FROM - 1][2];
  const last = samples[ORDERS - 1][2];
  const growth = (last.all - first.all) / (ORDERS - FROM);
  const fit = slope(samples.slice(FROM - 1).map(([i, all]) => [i, all]));
  const fps = frames / seconds;
  console.log(`hands-free shift: ${ORDERS} orders, labels and products through one 1280x720 camera, in ${((Date.now() - started) / 60000).toFixed(1)} min`);
  console.log(`  rows: ${rows.length}; labels filed once: ${ORDERS - notOnce.length}/${ORDERS}${notOnce.length ? ` (not once: ${notOnce.slice(0, 5).map((o) => `${o}×${count.get(o) ?? 0}`)})` : ''};`
    + ` products filed: ${products.length}; other rows: ${others.length}; recording after the last stop: ${after || 'none'}`);
  console.log(`  recorded frame rate: ${fps.toFixed(1)} fps over ${perClip.length} clips (${seconds.toFixed(0)} s);`
    + ` per clip lowest ${perClip[0]?.toFixed(1)}, median ${perClip[Math.floor(perClip.length / 2)]?.toFixed(1)}`);
  console.log(`  resident memory of all processes at order ${FROM}: ${first.all.toFixed(0)} MB (host ${first.host.toFixed(0)}, web view ${first.webView.toFixed(0)});`
    + ` at order ${ORDERS}: ${last.all.toFixed(0)} MB (host ${last.host.toFixed(0)}, web view ${last.webView.toFixed(0)})`);
  console.log(`  growth per clip: ${growth.toFixed(3)} MB (host ${((last.host - first.host) / (ORDERS - FROM)).toFixed(3)},`
    + ` web view ${((last.webView - first.webView) / (ORDERS - FROM)).toFixed(3)}); least-squares slope ${fit.toFixed(3)} MB per clip`);
  const met = !notOnce.length && !products.length && !others.length && !after && fps >= GOAL_FPS && growth < GOAL_MB_PER_CLIP;
  console.log(`  goals (every label once, no product, nothing after the stop, >= ${GOAL_FPS} fps, < ${GOAL_MB_PER_CLIP} MB per clip): ${met ? 'met' : 'NOT met'}`);
} finally {
  await app?.stop();
  stopWm();
  rmSync(fixtures, { recursive: true, force: true });
}
