// Camera scan benchmark. Usage (xvfb-run -a): VELKOR_EXE=build/velkor node bench/scan/scan_bench.mjs [pictures]
// Two sets of pictures are shown one by one to the real app through
// Chromium's fake camera at 1280x720, and the same pixels (the camera's Y4M
// frames) are read in Node by ZXing-C++ (the library behind the app's first
// reader), by ZBar (the app's second reader) and by the JS port of ZXing the
// page used before:
// - hard pictures of shipping labels (pictures.mjs), in camera mode with the
//   order pattern ^SO-\d+$ and hands-free scanning: a picture counts as read
//   when its order is recorded;
// - photographs of real barcodes (photos/, public samples of ZXing-C++),
//   with no pattern and hands-free off, so that any code starts a recording:
//   a picture counts as read when its code is recorded.
// Printed side by side: pictures the app read, ZXing-C++ reads, ZBar reads,
// either of the two, the old reader reads; the median and slowest time from a
// picture's first frame on screen to the recording running. Then, with a
// plain label: the time from choosing camera mode (camera closed) to the
// reader's first answer with a code, and from a code's first frame at an
// open camera to that answer; the frame rate of a recording the reader
// reads (hands-free); the main thread's time in the reader's own work (its
// longest single stretch) and the long tasks seen while scanning.
// Goals: the app reads every picture either reference reads (their union),
// the old reader far fewer; median camera mode to first read under 250 ms,
// code in view to first read under 150 ms; no reader stretch over 16 ms;
// a recording read hands-free keeps 27 frames a second.
import { execFile } from 'node:child_process';
import { mkdtempSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startWindowManager, waitFor } from '../../tests/e2e/lib/app.mjs';
import { makeSymbol } from '../../tests/e2e/lib/barcodes.mjs';
import {
  allowCamera, click, exists, fill, localDate, probe as probeClip, startRecordingApp, submit, text,
} from '../../tests/e2e/lib/record.mjs';
import { preparePhotos, sameCode } from './photos.mjs';
import { H, W, makePictures } from './pictures.mjs';
import { cppTexts, oldReaderText, prepareReferences, zbarTexts } from './references.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const count = Number(process.argv[2] || 24);
// VELKOR_SCAN_PHOTOS: how many of the photographs to show (default all).
const photoCount = Number(process.env.VELKOR_SCAN_PHOTOS || Infinity);
const BLANK_SEC = 0.5;
const SHOWN_SEC = 4;

// The camera's film for one picture: the empty table, then the picture
// (with `blankSec` 0, the picture from the first frame).
async function film(path, png, blankSec = BLANK_SEC) {
  const inputs = ['-f', 'lavfi', '-i', `color=c=0xb59b76:s=${W}x${H}:r=30:d=${blankSec + SHOWN_SEC}`];
  let filter = '[0]null[v]';
  if (png) {
    inputs.push('-loop', '1', '-i', png);
    filter = `[0][1]overlay=enable='gte(t,${blankSec})':shortest=1[v]`;
  }
  await run('ffmpeg', ['-v', 'error', '-y', ...inputs, '-filter_complex', filter, '-map', '[v]',
    '-t', String(blankSec + SHOWN_SEC), '-pix_fmt', 'yuv420p', '-f', 'yuv4mpegpipe', `${path}.part`], { maxBuffer: 1 << 20 });
  renameSync(`${path}.part`, path); // the camera opens the file anew: never a half-written one
}

// The picture's frame as the camera gives it (through 4:2:0), in RGBA.
async function cameraPixels(png) {
  const { stdout } = await run('ffmpeg', ['-v', 'error', '-i', png, '-vf', 'format=yuv420p,format=rgba',
    '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { encoding: 'buffer', maxBuffer: W * H * 4 + 1024 });
  return stdout;
}

// Watches, inside the page: when the picture's corner mark first shows in the
// scan preview, when the reader first answers with a code, when the
// recording starts, how long the main thread spends in each piece of the
// reader's work (the worker's messages both ways and the taking of frames),
// and the long tasks. (The reader's worker runs from the page's start: its
// answers are watched from the first frame handed to it.)
function installProbe() {
  const probe = { shownAt: null, firstReadAt: null, liveAt: null, slices: [], longest: {}, longTasks: [] };
  window.__scanProbe = probe;
  const timed = (fn, kind) => function timedCall(...args) {
    const t = performance.now();
    try {
      return fn.apply(this, args);
    } finally {
      const ms = performance.now() - t;
      probe.slices.push(ms);
      probe.longest[kind] = Math.max(probe.longest[kind] ?? 0, ms);
    }
  };
  window.createImageBitmap = timed(window.createImageBitmap, 'taking a frame');
  const post = timed(Worker.prototype.postMessage, 'handing it over');
  Worker.prototype.postMessage = function postMessage(...args) {
    if (!this.probed) {
      this.probed = true;
      this.onmessage = timed(this.onmessage, 'taking the answer');
      this.addEventListener('message', ({ data }) => {
        if (probe.firstReadAt === null && data?.type === 'result' && data.codes?.length) probe.firstReadAt = performance.now();
      });
    }
    return post.apply(this, args);
  };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) probe.longTasks.push(e.duration);
  }).observe({ entryTypes: ['longtask'] });
  new MutationObserver(() => {
    if (probe.liveAt === null && document.querySelector('.stage.live')) probe.liveAt = performance.now();
  }).observe(document.body, { subtree: true, attributes: true, childList: true });
  // The mark: a black square in the top-left corner of the picture.
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  let watched = null;
  const onFrame = (video) => () => {
    if (video !== watched) return;
    if (probe.shownAt === null && video.videoWidth) {
      ctx.drawImage(video, 2, 2, 16, 16, 0, 0, 1, 1);
      if (ctx.getImageData(0, 0, 1, 1).data[0] < 60) probe.shownAt = performance.now();
    }
    video.requestVideoFrameCallback(onFrame(video));
  };
  setInterval(() => {
    const video = document.querySelector('.scan-video');
    if (video && video !== watched) {
      watched = video;
      video.requestVideoFrameCallback(onFrame(video));
    }
  }, 20);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};
const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};

// Stops the running recording and waits until the screen is idle again.
async function stopRecording(page) {
  await click(page, '.btn-stop');
  await waitFor('the screen idle', async () => !(await exists(page, '.stage.live')) && !(await exists(page, '.saving')), 60000);
}

// The same start typed in keyboard mode: what a start costs without reading.
async function typedStartMs(page, orderNo) {
  await click(page, '.seg', 'คีย์บอร์ด');
  await page.evaluate(() => { window.__scanProbe.liveAt = null; });
  await fill(page, '.manual input', orderNo);
  const t0 = await page.evaluate(() => performance.now());
  await submit(page, '.manual input');
  await waitFor('the typed start', async () => (await page.evaluate(() => window.__scanProbe.liveAt)) !== null, 20000);
  const ms = (await page.evaluate(() => window.__scanProbe.liveAt)) - t0;
  await stopRecording(page);
  return ms;
}

// Frames per second of a clip recorded for `seconds`.
async function recordedFps(saveDir, orderNo) {
  const clip = join(saveDir, localDate(), `${orderNo}.mp4`);
  const info = await waitFor(`${orderNo}.mp4`, async () => {
    try {
      return await probeClip(clip);
    } catch {
      return null;
    }
  }, 60000);
  return info.frames / info.duration;
}

async function recordFor(page, seconds) {
  const mmss = `00:${String(seconds).padStart(2, '0')}`;
  await waitFor(`the timer at ${mmss}`, async () => (await text(page, '.timer')) >= mmss, 60000);
  await stopRecording(page);
}

const PROBE_RESET = () => Object.assign(window.__scanProbe, { shownAt: null, firstReadAt: null, liveAt: null });

// Shows each picture to the app in camera mode, one film each, and notes
// whether the app recorded it (`p.read(orderShown)` decides) and how long
// from the picture's first frame on screen to the recording running.
async function showEach(page, pictures, camera, blank) {
  for (const p of pictures) {
    await film(camera, p.png);
    await page.evaluate(PROBE_RESET);
    await click(page, '.seg', 'กล้อง');
    const started = Date.now();
    await waitFor('a recording or the end of the picture', async () => {
      const probe = await page.evaluate(() => window.__scanProbe);
      return probe.liveAt !== null || Date.now() - started > (BLANK_SEC + SHOWN_SEC) * 1000 + 1500;
    }, 20000);
    const probe = await page.evaluate(() => ({
      shownAt: window.__scanProbe.shownAt, liveAt: window.__scanProbe.liveAt, firstReadAt: window.__scanProbe.firstReadAt,
    }));
    if (process.env.VELKOR_SCAN_DEBUG) console.log(JSON.stringify(probe), await text(page, '.scan-notice'), await text(page, '.toast-list'));
    if (probe.liveAt !== null) {
      p.shown = (await text(page, '.live-order')).trim();
      p.app = p.matches(p.shown);
      p.ms = probe.shownAt !== null ? probe.liveAt - probe.shownAt : null;
      // The next film is blank until this recording is saved and the screen idle.
      renameSync(blank, `${blank}.keep`);
      await film(blank, null);
      renameSync(`${blank}.keep`, camera);
      await stopRecording(page);
    } else {
      p.app = false;
    }
    await click(page, '.seg', 'คีย์บอร์ด');
    console.log(`  ${p.label.padEnd(44)} app ${p.app ? 'read' : (p.shown ? `"${p.shown}"` : '-   ')}`
      + `${p.app && p.ms != null ? ` ${Math.round(p.ms)} ms` : ''}  C++ ${p.cpp ? 'read' : '-'}  ZBar ${p.zbar ? 'read' : '-'}`
      + `  old ${p.old ? 'read' : '-'}`);
  }
}

// What the two references (and the old reader) read of each picture, on the
// camera's pixels.
async function readReferences(pictures) {
  for (const p of pictures) {
    const rgba = await cameraPixels(p.png);
    p.cpp = (await cppTexts(rgba, W, H)).some(p.matches);
    p.zbar = (await zbarTexts(rgba, W, H)).some(p.matches);
    p.old = p.matches(oldReaderText(rgba, W, H) ?? '');
  }
}

function summary(title, pictures) {
  const n = (test) => pictures.filter(test).length;
  const union = n((p) => p.cpp || p.zbar);
  const missed = pictures.filter((p) => (p.cpp || p.zbar) && !p.app);
  console.log(`${title} (${pictures.length}): app ${n((p) => p.app)}, ZXing-C++ ${n((p) => p.cpp)}, ZBar ${n((p) => p.zbar)},`
    + ` either of the two ${union}, old reader ${n((p) => p.old)}`);
  console.log(`  read by a reference but not by the app: ${missed.length}${missed.length ? ` (${missed.map((p) => p.label).join(', ')})` : ''};`
    + ` goal app reads the union: ${missed.length === 0 ? 'met' : 'NOT met'}`);
  return pictures.filter((p) => p.app && p.ms != null).map((p) => p.ms);
}

// A plain label (a QR code of `orderNo` with the corner mark) on the table.
async function plainLabel(dir, orderNo) {
  const png = join(dir, `plain-${orderNo}.png`);
  await run('convert', ['-size', `${W}x${H}`, 'xc:#b59b76', await makeSymbol(dir, 'qr', orderNo),
    '-gravity', 'center', '-composite', '-fill', 'black', '-draw', 'rectangle 0,0 23,23', png]);
  return png;
}

// From choosing camera mode (camera closed) to the reader's first answer
// with a code, the label in view from the camera's first frame; and from a
// label's first frame at an open camera to that answer.
async function readyTimes(page, dir, camera, rounds) {
  const toFirstRead = [];
  const inView = [];
  for (let i = 0; i < rounds; i++) {
    for (const kind of ['mode', 'view']) {
      const orderNo = `SO-6${kind === 'mode' ? 1 : 2}${String(i).padStart(3, '0')}`;
      await film(camera, await plainLabel(dir, orderNo), kind === 'mode' ? 0 : BLANK_SEC);
      await page.evaluate(PROBE_RESET);
      const chosenAt = await page.evaluate(() => {
        [...document.querySelectorAll('.seg')].find((el) => el.textContent.includes('กล้อง')).click();
        return performance.now();
      });
      await waitFor(`${orderNo} recorded`, async () => (await page.evaluate(() => window.__scanProbe.liveAt)) !== null, 20000);
      const probe = await page.evaluate(() => window.__scanProbe);
      if (kind === 'mode') toFirstRead.push(probe.firstReadAt - chosenAt);
      else if (probe.shownAt !== null) inView.push(probe.firstReadAt - probe.shownAt);
      await stopRecording(page);
      await click(page, '.seg', 'คีย์บอร์ด');
    }
  }
  return { toFirstRead, inView };
}

// Starts the app on `camera` with these settings, answers the camera
// permission once and leaves it in keyboard mode with the probe installed.
async function openApp(camera, saveDir, settings) {
  const app = await startRecordingApp({ y4m: camera, saveDir, settings: { videoWidth: W, ...settings } });
  await app.page.evaluate(installProbe);
  await click(app.page, '.seg', 'กล้อง');
  await allowCamera(app);
  await sleep(1000);
  await click(app.page, '.seg', 'คีย์บอร์ด');
  return app;
}

async function main() {
  const dir = mkdtempSync(join(process.env.VELKOR_E2E_TMP || tmpdir(), 'velkor-scan-bench-'));
  const stopWindowManager = await startWindowManager();
  let app = null;
  try {
    console.log(`making ${count} pictures at ${W}x${H}…`);
    const pictures = (await makePictures(dir, count)).map((p) => ({
      ...p, label: `${p.png.split('/').pop()} ${p.orderNo} ${p.hardships.join('+')}`, matches: (t) => t === p.orderNo,
    }));
    const photos = (await preparePhotos(dir)).slice(0, photoCount).map((p) => ({
      ...p, label: `${p.name} ${p.expected}`, matches: sameCode(p.expected),
    }));
    await prepareReferences();
    await readReferences(pictures);
    await readReferences(photos);

    const camera = join(dir, 'camera.y4m');
    const blank = join(dir, 'blank.y4m');
    await film(blank, null);
    await film(camera, null);
    const saveDir = join(dir, 'clips');

    // Labels: hands-free with the order pattern, as a shop sets it up.
    app = await openApp(camera, saveDir, { orderPattern: '^SO-\\d+$', handsFreeScan: true });
    let { page } = app;
    console.log('hard pictures of shipping labels:');
    await showEach(page, pictures, camera, blank);
    const ready = await readyTimes(page, dir, camera, 7);

    // What a start costs by itself, and the frame rate of a recording with
    // the reader reading it (hands-free) against one without, in this run.
    const typed = [];
    for (let i = 0; i < 3; i++) typed.push(await typedStartMs(page, `SO-9000${i}`));
    await click(page, '.seg', 'คีย์บอร์ด');
    await fill(page, '.manual input', 'SO-80001');
    await submit(page, '.manual input');
    await recordFor(page, 10);
    const plainFps = await recordedFps(saveDir, 'SO-80001');
    await film(camera, await plainLabel(dir, 'SO-70001'));
    await page.evaluate(PROBE_RESET);
    await click(page, '.seg', 'กล้อง');
    await waitFor('the label\'s recording', async () => (await page.evaluate(() => window.__scanProbe.liveAt)) !== null, 20000);
    const readOrder = (await text(page, '.live-order')).trim();
    await recordFor(page, 10);
    const readingFps = await recordedFps(saveDir, readOrder);
    await click(page, '.seg', 'คีย์บอร์ด');
    const labelProbe = await page.evaluate(() => window.__scanProbe);
    await app.stop();

    // Photographs: any code is an order (no pattern, hands-free off).
    await film(camera, null);
    app = await openApp(camera, join(dir, 'photo-clips'), { orderPattern: '', handsFreeScan: false });
    ({ page } = app);
    console.log('photographs of real barcodes:');
    await showEach(page, photos, camera, blank);
    const photoProbe = await page.evaluate(() => window.__scanProbe);

    const times = [...summary('hard pictures of shipping labels', pictures), ...summary('photographs of real barcodes', photos)];
    console.log(`code on screen to recording: median ${Math.round(median(times))} ms, slowest ${Math.round(Math.max(...times))} ms`);
    console.log(`  of which the start itself (typed in keyboard mode, same run): median ${Math.round(median(typed))} ms`);
    const readyLine = (what, xs, goal) => `${what}: median ${Math.round(median(xs))} ms (of ${xs.length}: ${xs.map(Math.round).join(', ')});`
      + ` goal < ${goal} ms: ${median(xs) < goal ? 'met' : 'NOT met'}`;
    console.log(readyLine('camera mode chosen (camera closed) to the first code read', ready.toFirstRead, 250));
    console.log(readyLine('code appearing at the open camera to the first code read', ready.inView, 150));
    console.log(`recorded frames per second at ${W}x${H}: ${plainFps.toFixed(1)} without the reader, ${readingFps.toFixed(1)} with it`
      + ` reading the recording (hands-free); ratio ${(readingFps / plainFps).toFixed(2)}; goal >= 27 fps: ${readingFps >= 27 ? 'met' : 'NOT met'}`);
    const slices = [...labelProbe.slices, ...photoProbe.slices];
    const longest = {};
    for (const [k, v] of [...Object.entries(labelProbe.longest), ...Object.entries(photoProbe.longest)]) longest[k] = Math.max(longest[k] ?? 0, v);
    const longTasks = [...labelProbe.longTasks, ...photoProbe.longTasks];
    console.log(`main thread in the reader's work: ${slices.length} stretches, 99th percentile ${quantile(slices, 0.99).toFixed(1)} ms,`
      + ` longest ${Math.max(...slices).toFixed(1)} ms; goal <= 16 ms: ${Math.max(...slices) <= 16 ? 'met' : 'NOT met'}`);
    console.log(`  longest by step: ${Object.entries(longest).map(([k, v]) => `${k} ${v.toFixed(1)} ms`).join(', ')}`);
    console.log(`long tasks (any cause) while the bench ran: ${longTasks.length}, longest ${Math.round(Math.max(0, ...longTasks))} ms`);
  } finally {
    await app?.stop();
    stopWindowManager();
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
