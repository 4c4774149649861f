// The picture the station files, against the camera's own source, in the
// real executable under Xvfb with Chromium's fake camera (1280 x 720 at
// 30 fps): H.264 recorded by the web view and copied into the MP4, beside the
// WebM the web view records without H.264, encoded again by libx264
// (veryfast, crf 23), both at the same bit rate. Prints the SSIM of each
// (ffmpeg's ssim filter, caption bands cropped off, frames aligned on the
// best of the first 20 source frames) and the size per minute. Goal: the
// H.264 clip at least as good as the WebM one at the "Auto" bit rate.
// Usage (xvfb-run -a): VELKOR_EXE=build/velkor node bench/record_quality_bench.mjs
// VELKOR_QUALITY_KBPS: bit rates to try, "0" (Auto) by default, e.g. "0,4000,5000".
import { execFile } from 'node:child_process';
import { rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startWindowManager, waitFor } from '../tests/e2e/lib/app.mjs';
import {
  allowCamera, attached, click, clipsIn, fill, fixtureDir, localDate, probe, startRecordingApp,
} from '../tests/e2e/lib/record.mjs';

const run = promisify(execFile);
const RATES = (process.env.VELKOR_QUALITY_KBPS || '0').split(',').map(Number);
const SECONDS = 10;
// The caption's bands (REC at the top, order and time at the bottom) are
// the same in both and left out of the comparison.
const CROP = 'crop=1280:480:0:60';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A camera-like source: moving detail, colour bars, a clock, some grain.
async function makeSource(dir) {
  const out = join(dir, 'source.y4m');
  await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=30:duration=12',
    '-vf', 'noise=alls=6:allf=t', '-pix_fmt', 'yuv420p', '-f', 'yuv4mpegpipe', out]);
  return out;
}

async function ssim(clip, source, offset, frames) {
  const { stderr } = await run('ffmpeg', ['-v', 'info', '-nostats', '-i', clip, '-i', source, '-lavfi',
    `[0]setpts=PTS-STARTPTS,fps=30,${CROP}[a];[1]trim=start_frame=${offset},setpts=PTS-STARTPTS,${CROP}[b];[a][b]ssim=shortest=1`,
    ...(frames ? ['-frames:v', String(frames)] : []), '-f', 'null', '-'], { maxBuffer: 16 << 20 });
  return Number(stderr.match(/SSIM .*All:([\d.]+)/)[1]);
}

// The SSIM at the source frame the clip starts on (the camera opens some
// frames into its file).
async function bestSsim(clip, source) {
  let best = { offset: 0, early: -1 };
  for (let offset = 0; offset <= 20; offset++) {
    const early = await ssim(clip, source, offset, 45);
    if (early > best.early) best = { offset, early };
  }
  return { ...best, all: await ssim(clip, source, best.offset, 0) };
}

async function recordOne(app, orderNo) {
  const page = app.page;
  await click(page, '.seg', 'คีย์บอร์ด');
  await fill(page, '.manual input', orderNo);
  await click(page, 'button', '▶ เริ่มบันทึก');
  if (!app.allowed) {
    await allowCamera(app);
    app.allowed = true;
  }
  await attached(page, '.stage.live');
  await sleep(SECONDS * 1000);
  await click(page, '.btn-stop');
  const clip = join(app.saveDir, localDate(), `${orderNo}.mp4`);
  await waitFor(orderNo, () => clipsIn(join(app.saveDir, localDate())).includes(`${orderNo}.mp4`), 120000);
  await attached(page, '.manual input');
  return clip;
}

const fixtures = fixtureDir();
const stopWm = await startWindowManager();
try {
  const source = await makeSource(fixtures);
  console.log('kbps    path                          SSIM (all)  MB/min  fps');
  for (const kbps of RATES) {
    const saveDir = join(fixtures, `clips-${kbps}`);
    const app = await startRecordingApp({ y4m: source, saveDir, settings: { videoWidth: 1280, videoBitrateKbps: kbps } });
    app.saveDir = saveDir;
    try {
      const rows = [['H.264 copied', await recordOne(app, `Q-H264-${kbps}`)]];
      await app.page.evaluate(() => {
        const offered = MediaRecorder.isTypeSupported.bind(MediaRecorder);
        MediaRecorder.isTypeSupported = (type) => !/avc1|h264/i.test(type) && offered(type);
      });
      rows.push(['WebM (VP9) + libx264 crf 23', await recordOne(app, `Q-WEBM-${kbps}`)]);
      for (const [what, clip] of rows) {
        const info = await probe(clip);
        const quality = await bestSsim(clip, source);
        const mbPerMin = statSync(clip).size / 1048576 / (info.duration / 60);
        console.log(`${String(kbps || 'Auto').padEnd(7)} ${what.padEnd(29)} ${quality.all.toFixed(4)}      ${mbPerMin.toFixed(1).padStart(5)}  ${(info.frames / info.duration).toFixed(1)}  (from source frame ${quality.offset})`);
      }
    } finally {
      await app.stop();
    }
  }
} finally {
  stopWm();
  rmSync(fixtures, { recursive: true, force: true });
}
