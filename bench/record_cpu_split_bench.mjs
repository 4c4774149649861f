// Where the app's CPU goes while it records, in the real executable under
// Xvfb held to two cores (taskset), 1280 x 720 at 30 fps from Chromium's
// fake camera: the app's CPU seconds per minute (every process it starts)
// on the idle Record screen, while recording, and while recording with the
// stage's picture hidden, so that the difference is what showing the
// recording costs and the rest is captioning, encoding and journaling.
// Usage (xvfb-run -a): VELKOR_EXE=build/velkor node bench/record_cpu_split_bench.mjs
// VELKOR_BENCH_CORES (default 0,1), VELKOR_BENCH_WINDOW_SEC (default 20).
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { executable, startWindowManager } from '../tests/e2e/lib/app.mjs';
import {
  allowCamera, attached, click, fill, fixtureDir, makeCameraVideo, startRecordingApp,
} from '../tests/e2e/lib/record.mjs';
import { TICKS_PER_SECOND, appTicks } from './process_cpu.mjs';

const CORES = process.env.VELKOR_BENCH_CORES || '0,1';
const WINDOW_SEC = Number(process.env.VELKOR_BENCH_WINDOW_SEC || 20);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const fixtures = fixtureDir();
const stopWm = await startWindowManager();
let app;
try {
  const y4m = await makeCameraVideo(fixtures, { width: 1280, height: 720, fps: 30, seconds: 10, noise: 10 });
  app = await startRecordingApp({
    y4m, saveDir: join(fixtures, 'clips'), settings: { videoWidth: 1280 }, command: ['taskset', '-c', CORES, executable()],
  });
  const page = app.page;
  const perMinute = async (what) => {
    const from = appTicks(app.proc.pid);
    await sleep(WINDOW_SEC * 1000);
    const cpu = (appTicks(app.proc.pid) - from) / TICKS_PER_SECOND;
    console.log(`${what.padEnd(46)} ${(cpu / (WINDOW_SEC / 60)).toFixed(1).padStart(6)} CPU s per minute`);
  };
  console.log(`cores ${CORES}, ${WINDOW_SEC} s each`);
  await sleep(3000);
  await perMinute('idle Record screen');
  await click(page, '.seg', 'คีย์บอร์ด');
  await fill(page, '.manual input', 'CPU-1');
  await click(page, 'button', '▶ เริ่มบันทึก');
  await allowCamera(app);
  await attached(page, '.stage.live');
  await sleep(2000);
  await perMinute('recording');
  await page.addStyleTag({ content: '.stage-live, .stage-canvas { visibility: hidden !important; }' });
  await perMinute('recording, the stage\'s picture hidden');
} finally {
  await app?.stop();
  stopWm();
  rmSync(fixtures, { recursive: true, force: true });
}
