// Camera scan benchmark. Usage (xvfb-run -a): VELKOR_EXE=build/velkor node bench/scan/scan_bench.mjs [pictures]
// Hard pictures of shipping labels (pictures.mjs) are shown one by one to the
// real app through Chromium's fake camera at 1280x720, in camera mode with the
// order pattern ^SO-\d+$, and the same pixels (the camera's Y4M frames) are
// read in Node by ZXing-C++ (the library behind the app's reader) and by the
// JS port of ZXing the page used before. Printed side by side: pictures whose
// order the app recorded, that ZXing-C++ reads, that the old reader reads;
// the median and slowest time from the picture's first frame on screen to the
// recording running; the main thread's time in the reader's own work (its
// longest single stretch) and the long tasks seen while scanning.
// Goals: the app reads at least what ZXing-C++ reads, the old reader far
// fewer; median code-to-recording under 400 ms; no reader stretch over 16 ms.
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
import { H, W, makePictures } from './pictures.mjs';
import { cppTexts, oldReaderText, prepareReferences } from './references.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const count = Number(process.argv[2] || 24);
const BLANK_SEC = 0.5;
const SHOWN_SEC = 4;

// The camera's film for one picture: the empty table, then the picture.
async function film(path, png) {
  const inputs = ['-f', 'lavfi', '-i', `color=c=0xb59b76:s=${W}x${H}:r=30:d=${BLANK_SEC + SHOWN_SEC}`];
  let filter = '[0]null[v]';
  if (png) {
    inputs.push('-loop', '1', '-i', png);
    filter = `[0][1]overlay=enable='gte(t,${BLANK_SEC})':shortest=1[v]`;
  }
  await run('ffmpeg', ['-v', 'error', '-y', ...inputs, '-filter_complex', filter, '-map', '[v]',
    '-t', String(BLANK_SEC + SHOWN_SEC), '-pix_fmt', 'yuv420p', '-f', 'yuv4mpegpipe', `${path}.part`], { maxBuffer: 1 << 20 });
  renameSync(`${path}.part`, path); // the camera opens the file anew: never a half-written one
}

// The picture's frame as the camera gives it (through 4:2:0), in RGBA.
async function cameraPixels(png) {
  const { stdout } = await run('ffmpeg', ['-v', 'error', '-i', png, '-vf', 'format=yuv420p,format=rgba',
    '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { encoding: 'buffer', maxBuffer: W * H * 4 + 1024 });
  return stdout;
}

// Watches, inside the page: when the picture's corner mark first shows in the
// scan preview, when the recording starts, how long the main thread spends
// in each piece of the reader's work (the worker's messages both ways and
// the taking of frames), and the long tasks.
function installProbe() {
  const probe = { shownAt: null, liveAt: null, slices: [], longest: {}, longTasks: [] };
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
  Worker.prototype.postMessage = timed(Worker.prototype.postMessage, 'handing it over');
  const handler = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage');
  Object.defineProperty(Worker.prototype, 'onmessage', {
    configurable: true,
    get() { return handler.get.call(this); },
    set(fn) { handler.set.call(this, fn && timed(fn, 'taking the answer')); },
  });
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

async function main() {
  const dir = mkdtempSync(join(process.env.VELKOR_E2E_TMP || tmpdir(), 'velkor-scan-bench-'));
  const stopWindowManager = await startWindowManager();
  let app = null;
  try {
    console.log(`making ${count} pictures at ${W}x${H}…`);
    const pictures = await makePictures(dir, count);

    await prepareReferences();
    for (const p of pictures) {
      const rgba = await cameraPixels(p.png);
      p.cpp = (await cppTexts(rgba, W, H)).includes(p.orderNo);
      p.old = oldReaderText(rgba, W, H) === p.orderNo;
    }

    const camera = join(dir, 'camera.y4m');
    const blank = join(dir, 'blank.y4m');
    await film(blank, null);
    await film(camera, null);
    const saveDir = join(dir, 'clips');
    app = await startRecordingApp({
      y4m: camera, saveDir, settings: { videoWidth: W, orderPattern: '^SO-\\d+$', handsFreeScan: true },
    });
    const { page } = app;
    await page.evaluate(installProbe);
    await click(page, '.seg', 'กล้อง');
    await allowCamera(app);
    await sleep(1000);
    await click(page, '.seg', 'คีย์บอร์ด');

    for (const p of pictures) {
      await film(camera, p.png);
      await page.evaluate(() => { window.__scanProbe.shownAt = null; window.__scanProbe.liveAt = null; });
      await click(page, '.seg', 'กล้อง');
      const started = Date.now();
      await waitFor('a recording or the end of the picture', async () => {
        const probe = await page.evaluate(() => window.__scanProbe);
        return probe.liveAt !== null || Date.now() - started > (BLANK_SEC + SHOWN_SEC) * 1000 + 1500;
      }, 20000);
      const probe = await page.evaluate(() => ({ shownAt: window.__scanProbe.shownAt, liveAt: window.__scanProbe.liveAt }));
      if (probe.liveAt !== null) {
        p.app = (await text(page, '.live-order')).trim() === p.orderNo;
        p.ms = probe.shownAt !== null ? probe.liveAt - probe.shownAt : null;
        // The next film is blank until this recording is saved and the screen idle.
        renameSync(blank, `${blank}.keep`);
        await film(blank, null);
        renameSync(`${blank}.keep`, camera);
        await click(page, '.btn-stop');
        await waitFor('the screen idle', async () => !(await exists(page, '.stage.live')) && !(await exists(page, '.saving')), 60000);
      } else {
        p.app = false;
      }
      await click(page, '.seg', 'คีย์บอร์ด');
      console.log(`  ${p.png.split('/').pop()} ${p.orderNo} ${p.hardships.join('+').padEnd(28)} app ${p.app ? 'read' : '-   '}`
        + `${p.ms != null ? ` ${Math.round(p.ms)} ms` : ''}  C++ ${p.cpp ? 'read' : '-'}  old ${p.old ? 'read' : '-'}`);
    }

    // What a start costs by itself, and the frame rate of a recording with
    // the reader reading it (hands-free) against one without, in this run.
    const typed = [];
    for (let i = 0; i < 3; i++) typed.push(await typedStartMs(page, `SO-9000${i}`));
    await click(page, '.seg', 'คีย์บอร์ด');
    await fill(page, '.manual input', 'SO-80001');
    await submit(page, '.manual input');
    await recordFor(page, 10);
    const plainFps = await recordedFps(saveDir, 'SO-80001');
    const label = join(dir, 'plain-label.png');
    await run('convert', ['-size', `${W}x${H}`, 'xc:#b59b76', await makeSymbol(dir, 'qr', 'SO-70001'),
      '-gravity', 'center', '-composite', label]);
    await film(camera, label);
    await page.evaluate(() => { window.__scanProbe.liveAt = null; });
    await click(page, '.seg', 'กล้อง');
    await waitFor('the label\'s recording', async () => (await page.evaluate(() => window.__scanProbe.liveAt)) !== null, 20000);
    const readOrder = (await text(page, '.live-order')).trim();
    await recordFor(page, 10);
    const readingFps = await recordedFps(saveDir, readOrder);
    await click(page, '.seg', 'คีย์บอร์ด');

    const probe = await page.evaluate(() => window.__scanProbe);
    const times = pictures.filter((p) => p.app && p.ms != null).map((p) => p.ms);
    const n = (key) => pictures.filter((p) => p[key]).length;
    const both = pictures.filter((p) => p.cpp && !p.app).length;
    console.log(`pictures read (of ${count}): app ${n('app')}, ZXing-C++ on the same pixels ${n('cpp')}, old reader ${n('old')}`);
    console.log(`  read by ZXing-C++ but not by the app: ${both}; goal app >= ZXing-C++: ${n('app') >= n('cpp') ? 'met' : 'NOT met'}`);
    console.log(`code on screen to recording: median ${Math.round(median(times))} ms, slowest ${Math.round(Math.max(...times))} ms;`
      + ` goal median < 400 ms: ${median(times) < 400 ? 'met' : 'NOT met'}`);
    console.log(`  of which the start itself (typed in keyboard mode, same run): median ${Math.round(median(typed))} ms`);
    console.log(`recorded frames per second at ${W}x${H}: ${plainFps.toFixed(1)} without the reader, ${readingFps.toFixed(1)} with it`
      + ` reading the recording (hands-free); ratio ${(readingFps / plainFps).toFixed(2)}; goal >= 27 fps: ${readingFps >= 27 ? 'met' : 'NOT met'}`);
    console.log(`main thread in the reader's work: ${probe.slices.length} stretches, 99th percentile ${quantile(probe.slices, 0.99).toFixed(1)} ms,`
      + ` longest ${Math.max(...probe.slices).toFixed(1)} ms; goal <= 16 ms: ${Math.max(...probe.slices) <= 16 ? 'met' : 'NOT met'}`);
    console.log(`  longest by step: ${Object.entries(probe.longest).map(([k, v]) => `${k} ${v.toFixed(1)} ms`).join(', ')}`);
    console.log(`long tasks (any cause) while the bench ran: ${probe.longTasks.length}, longest ${Math.round(Math.max(0, ...probe.longTasks))} ms`);
  } finally {
    await app?.stop();
    stopWindowManager();
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
