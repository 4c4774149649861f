// A shift of orders scanned back to back with the wedge in the real
// executable under Xvfb, 1280 x 720 at 30 fps from Chromium's fake camera,
// the app and everything it starts held to two cores (taskset). Prints per
// order: scan -> recording (goal under 0.5 s), stop -> MP4 in place (goal
// under 1 s when the web view records H.264), the recorded frames per second
// (goal at least 27); then the app's CPU seconds per recorded minute beside
// one `ffmpeg -re` that burns a caption with drawtext into the same Y4M and
// encodes it once with libx264 veryfast crf 23 on the same cores, and the
// ratio (goal at most 2). The same again for a few orders with H.264 not
// offered to the page (the libx264 fallback), and where the app's CPU went,
// by process and thread.
// Usage (xvfb-run -a): VELKOR_EXE=build/velkor node bench/back_to_back_bench.mjs
// VELKOR_BENCH_CORES (default 0,1), VELKOR_BENCH_ORDERS (8), VELKOR_BENCH_ORDER_SEC
// (45), VELKOR_BENCH_FALLBACK_ORDERS (2).
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { executable, startWindowManager, waitFor } from '../tests/e2e/lib/app.mjs';
import {
  allowCamera, fixtureDir, localDate, makeCameraVideo, probe, startRecordingApp, text, timeline, watchRecordScreen,
  wedgeType,
} from '../tests/e2e/lib/record.mjs';
import { TICKS_PER_SECOND as TICKS, appTicks, reapedTicks, ticksOf } from './process_cpu.mjs';
import { descendants } from './process_memory.mjs';

const run = promisify(execFile);
const CORES = process.env.VELKOR_BENCH_CORES || '0,1';
const ORDERS = Number(process.env.VELKOR_BENCH_ORDERS || 8);
const ORDER_SEC = Number(process.env.VELKOR_BENCH_ORDER_SEC || 45);
const FALLBACK_ORDERS = Number(process.env.VELKOR_BENCH_FALLBACK_ORDERS || 2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const s = (ms) => (ms / 1000).toFixed(2);

function kindOf(pid, host) {
  if (pid === host) return 'host';
  try {
    const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    const type = cmd.match(/--type=([\w-]+)/)?.[1];
    if (type) return type;
    return cmd.split('\0')[0].split('/').pop();
  } catch {
    return '?';
  }
}

// Every thread of the app's processes: "kind/thread name" -> ticks.
function threadTicks(host) {
  const out = new Map();
  for (const pid of [host, ...descendants(host)]) {
    const kind = kindOf(pid, host);
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
      // The process's own time, ended threads included: what its live
      // threads do not account for went to threads that ended.
      const key = `${kind}/=process`;
      out.set(key, (out.get(key) ?? 0) + ticksOf(pid, { reaped: false }));
    } catch {
      continue;
    }
    for (const tid of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const f = stat.replace(/^.*\) /, '').split(' ');
        const key = `${kind}/${name}`;
        out.set(key, (out.get(key) ?? 0) + Number(f[11]) + Number(f[12]));
      } catch { /* gone */ }
    }
  }
  return out;
}

// One ffmpeg that does the whole job once: the caption burnt in, H.264 encoded.
async function baselineCpuPerMinute(y4m, dir) {
  const seconds = 60;
  const caption = "drawtext=font='DejaVu Sans':fontsize=36:fontcolor=white:box=1:boxcolor=black@0.5:x=26:y=h-80"
    + ":text='ORDER\\: 8800001   %{localtime\\:%d/%m/%Y %H\\\\\\:%M\\\\\\:%S}'";
  const script = 'import resource,subprocess,sys\n'
    + 'subprocess.run(sys.argv[1:], check=True)\n'
    + 'r=resource.getrusage(resource.RUSAGE_CHILDREN)\nprint(r.ru_utime+r.ru_stime)';
  const { stdout } = await run('python3', ['-c', script, 'taskset', '-c', CORES, 'ffmpeg', '-v', 'error', '-y', '-re',
    '-stream_loop', '-1', '-i', y4m, '-t', String(seconds), '-vf', caption, '-c:v', 'libx264', '-preset', 'veryfast',
    '-crf', '23', '-pix_fmt', 'yuv420p', join(dir, 'baseline.mp4')], { maxBuffer: 1 << 20 });
  return Number(stdout.trim()) / (seconds / 60);
}

// Records `orders` orders back to back; answers per order what was measured.
async function shift(app, { prefix, orders, first }) {
  const page = app.page;
  const windowId = await app.windowId();
  const day = join(app.saveDir, localDate());
  const results = [];
  const filed = [];
  // Notes when an order's MP4 is in place, from the moment it was stopped.
  const watchFiling = (order, stoppedAt) => filed.push(waitFor(`${order}.mp4`, () => existsSync(join(day, `${order}.mp4`)), 300000)
    .then(() => Date.now() - stoppedAt));
  const scanOf = async (order) => {
    for (let attempt = 1; ; attempt++) {
      await wedgeType(windowId, order, 5);
      const at = Date.now();
      if (first && attempt === 1 && order.endsWith('-1')) await allowCamera(app);
      const live = await waitFor(`${order} to record`, async () => (await text(page, '.stage.live .live-order')).trim() === order, 5000)
        .then(() => true, () => false);
      if (live) return at;
      if (attempt === 5) throw new Error(`${order} was not taken; the page shows ${await text(page, '.content')}`);
    }
  };
  let cpuFrom = 0;
  let reapedFrom = 0;
  let threadsFrom = null;
  let previous = null;
  for (let i = 1; i <= orders; i++) {
    const order = `${prefix}-${i}`;
    const at = await scanOf(order);
    if (previous) watchFiling(previous, at);
    if (i === 1) {
      cpuFrom = appTicks(app.proc.pid);
      reapedFrom = reapedTicks(app.proc.pid);
      threadsFrom = threadTicks(app.proc.pid);
    }
    previous = order;
    await sleep(ORDER_SEC * 1000);
  }
  const stoppedAt = Date.now();
  await page.evaluate(() => document.querySelector('.btn-stop').click());
  watchFiling(previous, stoppedAt);
  const filingMs = await Promise.all(filed);
  const cpuSec = (appTicks(app.proc.pid) - cpuFrom) / TICKS;
  const threadsTo = threadTicks(app.proc.pid);
  threadsTo.set('host/(ffmpeg runs, ended)', reapedTicks(app.proc.pid) - reapedFrom);
  const t = await timeline(page);
  let recordedSec = 0;
  for (let i = 1; i <= orders; i++) {
    const order = `${prefix}-${i}`;
    const live = t.live.find(([o]) => o === order);
    const enter = t.enters.filter((e) => e <= live[1]).at(-1);
    const info = await probe(join(day, `${order}.mp4`));
    recordedSec += info.duration;
    results.push({
      order, scanToRecordingMs: live[1] - enter, stopToMp4Ms: filingMs[i - 1], fps: info.frames / info.duration,
      duration: info.duration, codec: info.codec, prompted: first && i === 1,
    });
  }
  const deltas = new Map([...threadsTo].map(([k, v]) => [k, (v - (threadsFrom.get(k) ?? 0)) / TICKS]));
  for (const [k, total] of [...deltas].filter(([key]) => key.endsWith('/=process'))) {
    const kind = k.slice(0, -'/=process'.length);
    const live = [...deltas].filter(([key]) => key.startsWith(`${kind}/`) && !key.endsWith('/=process')
      && key !== 'host/(ffmpeg runs, ended)').reduce((sum, [, v]) => sum + v, 0);
    deltas.delete(k);
    deltas.set(`${kind}/(threads that ended)`, total - live);
  }
  const threads = [...deltas].filter(([, v]) => v > 0.005).sort((a, b) => b[1] - a[1]);
  return { results, cpuPerMinute: cpuSec / (recordedSec / 60), recordedSec, threads };
}

function report(title, { results, cpuPerMinute, recordedSec, threads }, baseline) {
  console.log(`\n${title}`);
  console.log('order        scan->recording  stop->MP4  fps    clip');
  for (const r of results) {
    console.log(`${r.order.padEnd(12)} ${s(r.scanToRecordingMs).padStart(8)} s      ${s(r.stopToMp4Ms).padStart(6)} s  ${r.fps.toFixed(1).padStart(5)}  ${r.duration.toFixed(1)} s ${r.codec}${r.prompted ? '  (with the camera permission prompt)' : ''}`);
  }
  // The first order of the run waits for the camera permission prompt too.
  const worst = (key) => Math.max(...results.filter((r) => key !== 'scanToRecordingMs' || !r.prompted).map((r) => r[key]));
  console.log(`worst scan->recording ${s(worst('scanToRecordingMs'))} s (goal < 0.5), worst stop->MP4 ${s(worst('stopToMp4Ms'))} s, lowest fps ${Math.min(...results.map((r) => r.fps)).toFixed(1)} (goal >= 27)`);
  console.log(`app CPU per recorded minute ${cpuPerMinute.toFixed(1)} s over ${(recordedSec / 60).toFixed(1)} min; one ffmpeg -re drawtext + libx264 veryfast crf 23: ${baseline.toFixed(1)} s; ratio ${(cpuPerMinute / baseline).toFixed(2)} (goal <= 2)`);
  console.log('where it went (CPU s per recorded minute, by process/thread):');
  for (const [k, v] of threads.slice(0, 14)) console.log(`  ${(v / (recordedSec / 60)).toFixed(2).padStart(6)}  ${k}`);
}

const fixtures = fixtureDir();
const stopWm = await startWindowManager();
let app;
try {
  const y4m = await makeCameraVideo(fixtures, { width: 1280, height: 720, fps: 30, seconds: 10, noise: 10 });
  const baseline = await baselineCpuPerMinute(y4m, fixtures);
  const saveDir = join(fixtures, 'clips');
  app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: 1280 }, command: ['taskset', '-c', CORES, executable()] });
  app.saveDir = saveDir;
  await watchRecordScreen(app.page);
  console.log(`cores ${CORES}; ${ORDERS} orders x ${ORDER_SEC} s, then ${FALLBACK_ORDERS} without H.264`);
  const h264 = await shift(app, { prefix: 'BB', orders: ORDERS, first: true });
  report('H.264 from the web view, copied into the MP4', h264, baseline);
  if (FALLBACK_ORDERS > 0) {
    await app.page.evaluate(() => {
      const offered = MediaRecorder.isTypeSupported.bind(MediaRecorder);
      MediaRecorder.isTypeSupported = (type) => !/avc1|h264/i.test(type) && offered(type);
    });
    const fallback = await shift(app, { prefix: 'FB', orders: FALLBACK_ORDERS, first: false });
    report('H.264 not offered: WebM encoded with libx264', fallback, baseline);
  }
} finally {
  await app?.stop();
  stopWm();
  rmSync(fixtures, { recursive: true, force: true });
}
