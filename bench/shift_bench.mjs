// A whole shift at one station in the real executable under Xvfb: orders
// scanned one after the other with the keyboard wedge (xdotool), each scan
// closing the previous clip and starting the next. Reports how the resident
// memory of all the app's processes grows per clip between order 20 and the
// last. Goal: under 0.5 MB per clip, with every clip and row present.
// Usage (xvfb-run -a): VELKOR_EXE=build/velkor node bench/shift_bench.mjs
// VELKOR_SHIFT_ORDERS (default 300) and VELKOR_SHIFT_CLIP_SEC (default 2) set
// the number of orders and the time each one records; VELKOR_SHIFT_LOG_EVERY
// (default 50) how often a detailed line per process is printed.
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { startWindowManager, waitFor } from '../tests/e2e/lib/app.mjs';
import {
  allowCamera, attached, click, clipsIn, exists, fixtureDir, localDate, makeCameraVideo, startRecordingApp, text, wedgeType,
} from '../tests/e2e/lib/record.mjs';
import { memory, perProcess, slope } from './process_memory.mjs';

const ORDERS = Number(process.env.VELKOR_SHIFT_ORDERS || 300);
const CLIP_SEC = Number(process.env.VELKOR_SHIFT_CLIP_SEC || 2);
const FROM = Math.min(20, ORDERS - 1);
// Orders between the detailed lines (VELKOR_SHIFT_LOG_EVERY, default 50).
const LOG_EVERY = Number(process.env.VELKOR_SHIFT_LOG_EVERY || 50);
const GOAL_MB_PER_CLIP = 0.5;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Digits only, as on many shop labels: no Shift key between the characters.
const orderNo = (i) => String(8800000 + i);

const fixtures = fixtureDir();
const stopWm = await startWindowManager();
let app;
try {
  const y4m = await makeCameraVideo(fixtures, { width: 1280, height: 720, fps: 15, seconds: 10, noise: 10 });
  const saveDir = join(fixtures, 'shift-clips');
  app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: 1280 } });
  const page = app.page;
  const cdp = await page.context().newCDPSession(page);
  const pageCounters = async () => {
    const heap = await cdp.send('Runtime.getHeapUsage').catch(() => null);
    const dom = await cdp.send('Memory.getDOMCounters').catch(() => null);
    return { heapMb: heap ? heap.usedSize / 1048576 : NaN, nodes: dom?.nodes, listeners: dom?.jsEventListeners };
  };
  const windowId = await app.windowId();
  await page.evaluate(() => { window.__keys = []; let t = 0; window.addEventListener('keydown', (e) => { const n = performance.now(); window.__keys.push([e.key, Math.round(n - t)]); t = n; }, true); });
  const started = Date.now();
  const samples = [];

  // Scans order i and waits until it records. On a loaded machine the page
  // can take a key more than 100 ms after the one before, and the wedge then
  // reads part of the code: scanned again, as a packer would.
  let rescans = 0;
  let clipsStarted = 0;
  const scan = async (i) => {
    for (let attempt = 1; ; attempt++) {
      const before = (await text(page, '.live-order')).trim();
      await wedgeType(windowId, orderNo(i), 5); // as fast as a scanner types
      if (i === 1 && attempt === 1) await allowCamera(app);
      // 'other': a recording of a code that was not scanned has started;
      // 'lost': the scan was not taken (the last recording still runs, no save).
      const scannedAt = Date.now();
      const live = await waitFor(`${orderNo(i)} to record`, async () => {
        const shown = (await text(page, '.live-order')).trim();
        if (shown === orderNo(i)) return 'ok';
        if (shown && shown !== before) return 'other';
        const untouched = shown === before && before !== '' && !(await exists(page, '.saving'));
        return untouched && Date.now() - scannedAt > 8000 ? 'lost' : false;
      }, 180000).catch(async (err) => {
        throw new Error(`${err.message}; the page shows: ${await text(page, '.content')} ${await text(page, '.toast-list')}`);
      });
      if (live !== 'lost') clipsStarted++;
      if (live === 'ok') return;
      if (attempt === 5) {
        const keys = await page.evaluate(() => JSON.stringify(window.__keys.slice(-40)));
        throw new Error(`${orderNo(i)} was not read five times; keys ${keys}; page ${await text(page, '.content')}`);
      }
      rescans++;
      await sleep(1000);
    }
  };

  for (let i = 1; i <= ORDERS; i++) {
    if (i === 1) await scan(1);
    await sleep(CLIP_SEC * 1000);
    // Measured at the same point of every order: its own clip recording.
    const m = memory(app.proc.pid);
    samples.push([clipsStarted, m.all, m]);
    if (i === 1 || i === FROM || i === ORDERS || i % LOG_EVERY === 0) {
      const c = await pageCounters();
      console.log(`  order ${i}: all ${m.all.toFixed(0)} MB (host ${m.host.toFixed(0)}, web view ${m.webView.toFixed(0)}); `
        + `page heap ${c.heapMb.toFixed(1)} MB, ${c.nodes} nodes, ${c.listeners} listeners; ${((Date.now() - started) / 1000).toFixed(0)} s; ${perProcess(app.proc.pid)}`);
    }
    // The next scan closes this clip; the last one is stopped by its button.
    if (i < ORDERS) await scan(i + 1);
  }
  await click(page, '.btn-stop');
  await attached(page, '.idle', '', 120000);

  const day = join(saveDir, localDate());
  const files = new Set(clipsIn(day));
  const missingClips = [];
  for (let i = 1; i <= ORDERS; i++) if (!files.has(`${orderNo(i)}.mp4`) && !files.has(`${orderNo(i)}.webm`)) missingClips.push(orderNo(i));
  const rows = await app.invoke('search_history', { query: '', dateFrom: '', dateTo: '' });
  const rowOrders = new Set((rows.value ?? []).map((r) => r.order_no));
  const missingRows = [];
  for (let i = 1; i <= ORDERS; i++) if (!rowOrders.has(orderNo(i))) missingRows.push(orderNo(i));

  // What a full garbage collection of the page would give back: memory that
  // only waits for one is not held for good.
  const beforeGc = memory(app.proc.pid);
  await cdp.send('HeapProfiler.collectGarbage').catch(() => {});
  await sleep(3000);
  const afterGc = memory(app.proc.pid);
  console.log(`  web view processes after it: ${perProcess(app.proc.pid)}`);
  console.log(`  idle after the shift: ${beforeGc.all.toFixed(0)} MB (host ${beforeGc.host.toFixed(0)}, web view ${beforeGc.webView.toFixed(0)}); `
    + `after a forced garbage collection of the page: ${afterGc.all.toFixed(0)} MB (host ${afterGc.host.toFixed(0)}, web view ${afterGc.webView.toFixed(0)})`);

  const first = samples[FROM - 1][2];
  const last = samples[ORDERS - 1][2];
  const clips = samples[ORDERS - 1][0] - samples[FROM - 1][0];
  const perClip = (last.all - first.all) / clips;
  const fit = slope(samples.slice(FROM - 1).map(([i, all]) => [i, all]));
  console.log(`shift: ${ORDERS} orders scanned with the wedge, ${CLIP_SEC} s each, 1280x720 camera, in ${((Date.now() - started) / 60000).toFixed(1)} min`);
  console.log(`  resident memory of all processes at order ${FROM}: ${first.all.toFixed(0)} MB (host ${first.host.toFixed(0)}, web view ${first.webView.toFixed(0)})`);
  console.log(`  at order ${ORDERS}: ${last.all.toFixed(0)} MB (host ${last.host.toFixed(0)}, web view ${last.webView.toFixed(0)})`);
  console.log(`  growth per clip: ${perClip.toFixed(3)} MB (host ${((last.host - first.host) / clips).toFixed(3)}, web view ${((last.webView - first.webView) / clips).toFixed(3)}); least-squares slope ${fit.toFixed(3)} MB per clip`);
  if (rescans) console.log(`  scans lost or read wrongly (keys more than 100 ms apart on the busy page) and scanned again: ${rescans}`);
  console.log(`  clips present: ${ORDERS - missingClips.length}/${ORDERS}; rows present: ${ORDERS - missingRows.length}/${ORDERS}${missingClips.length || missingRows.length ? ` (missing clips ${missingClips.slice(0, 5)}, rows ${missingRows.slice(0, 5)})` : ''}`);
  const met = perClip < GOAL_MB_PER_CLIP && !missingClips.length && !missingRows.length;
  console.log(`  goal < ${GOAL_MB_PER_CLIP} MB per clip with every clip and row present: ${met ? 'met' : 'NOT met'}`);
} finally {
  await app?.stop();
  stopWm();
  rmSync(fixtures, { recursive: true, force: true });
}
