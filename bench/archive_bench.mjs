// Copying into the archive folder while the next clip records, in the real
// executable under Xvfb with Chromium's fake camera at 1280 x 720. A filed
// 10-minute clip (an H.264 MP4 at 3 Mbit/s, about 225 MB) waits for the
// archive; the Record screen records one clip with no copy running
// (baseline) and then one during which the archive folder is set, so the
// whole copy (paced write, read-back and SHA-256 checks) runs while it
// records, and then one more with no copy (a second baseline: the load of
// the machine moves). Goal: the clip recorded while archiving keeps at
// least 27 recorded frames per second, as the ones beside it do.
// Usage (xvfb-run -a): VELKOR_EXE=build/velkor node bench/archive_bench.mjs
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { createReadStream } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { executable, freshDataHome, startWindowManager, waitFor } from '../tests/e2e/lib/app.mjs';
import {
  allowCamera, attached, click, clipsIn, fill, fixtureDir, localDate, makeCameraVideo, probe, startRecordingApp,
} from '../tests/e2e/lib/record.mjs';

const run = promisify(execFile);
const fixtures = fixtureDir();
const stopWm = await startWindowManager();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SECONDS = 30;

function sha256(file) {
  return new Promise((resolve, reject) => {
    const hash = createHash('sha256');
    createReadStream(file).on('data', (d) => hash.update(d)).on('end', () => resolve(hash.digest('hex'))).on('error', reject);
  });
}

// A real 10-minute MP4: ten seconds of noisy 720p H.264 at 3 Mbit/s, repeated.
async function longClip() {
  const short = join(fixtures, 'short.mp4');
  await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=30:duration=10',
    '-vf', 'noise=alls=20:allf=t+u', '-c:v', 'libx264', '-preset', 'ultrafast', '-b:v', '3M', '-maxrate', '3M',
    '-bufsize', '6M', '-pix_fmt', 'yuv420p', short]);
  const long = join(fixtures, 'long.mp4');
  await run('ffmpeg', ['-v', 'error', '-y', '-stream_loop', '-1', '-i', short, '-t', '600', '-c', 'copy', long]);
  return long;
}

// Files a clip with the command-line tool, then puts the long clip in its
// place and its fingerprint in its row: the history as after a 10-minute
// recording filed before an archive folder was set.
async function fileLongClip(dataHome, long) {
  const args = join(fixtures, 'save.json');
  writeFileSync(args, JSON.stringify({ orderNo: 'LONG-1', bytes: [0, 0, 0, 24], ext: 'mp4', durationSec: 600, scanMethod: 'keyboard', operator: 'bench' }));
  const { stdout } = await run(join(dirname(executable()), 'velkor-invoke'), ['save_recording', `@${args}`],
    { env: { ...process.env, XDG_DATA_HOME: dataHome } });
  const row = JSON.parse(stdout);
  copyFileSync(long, row.file_path);
  const size = statSync(row.file_path).size;
  const db = join(dataHome, 'com.velkor.app', 'history.db');
  await run('sqlite3', [db, `UPDATE records SET clip_sha256 = '${await sha256(row.file_path)}', file_size_mb = ${(size / 1048576).toFixed(1)} WHERE id = ${row.id}`]);
  return size;
}

async function recordOne(app, orderNo, first, during) {
  const page = app.page;
  await fill(page, '.manual input', orderNo);
  await click(page, 'button', '▶ เริ่มบันทึก');
  if (first) await allowCamera(app);
  await attached(page, '.stage.live');
  const extra = during ? await during() : null;
  await sleep(SECONDS * 1000);
  await click(page, '.btn-stop');
  await attached(page, '.manual', '', 120000);
  return extra;
}

const y4m = await makeCameraVideo(fixtures, { width: 1280, height: 720, fps: 30, seconds: 4, noise: 20 });
const long = await longClip();
const dataHome = freshDataHome();
const saveDir = join(fixtures, 'clips');
const archive = join(fixtures, 'archive');
mkdirSync(archive, { recursive: true });
mkdirSync(join(dataHome, 'com.velkor.app'), { recursive: true });
writeFileSync(join(dataHome, 'com.velkor.app', 'settings.json'), JSON.stringify({
  saveDir, retentionDays: 0, videoWidth: 1280, stampStoreName: 'ร้านทดสอบ', stampNote: 'ระวังแตก',
}));
const longBytes = await fileLongClip(dataHome, long);

const app = await startRecordingApp({ y4m, saveDir, dataHome });
try {
  await click(app.page, '.seg', 'คีย์บอร์ด');
  await recordOne(app, 'FPS-ALONE', true, null);
  let copyStart = 0;
  let copyEnd = 0;
  const watch = async () => {
    copyStart = Date.now();
    const saved = await app.invoke('save_archive_settings', { archiveDir: archive, archiveRetentionDays: 0 });
    if (!saved.ok) throw new Error(`archive folder refused: ${saved.error}`);
    // Polled apart from the recording's own waiting.
    (async () => {
      while (!copyEnd) {
        const s = await app.invoke('archive_status', {});
        if (s.ok && s.value.archived >= 1) copyEnd = Date.now();
        else await sleep(250);
      }
    })();
  };
  await recordOne(app, 'FPS-ARCHIVING', false, watch);
  const archivedBeforeStop = copyEnd > 0;
  await waitFor('the archive copy', () => copyEnd > 0, 120000);
  await recordOne(app, 'FPS-AFTER', false, null);
  const day = join(saveDir, localDate());
  const names = ['FPS-ALONE.mp4', 'FPS-ARCHIVING.mp4', 'FPS-AFTER.mp4'];
  await waitFor('the three clips', () => names.every((c) => clipsIn(day).includes(c)), 60000);
  const alone = await probe(join(day, 'FPS-ALONE.mp4'));
  const during = await probe(join(day, 'FPS-ARCHIVING.mp4'));
  const after = await probe(join(day, 'FPS-AFTER.mp4'));
  const fps = (p) => p.frames / p.duration;
  const copySeconds = (copyEnd - copyStart) / 1000;
  console.log(`archive: a filed 10-minute clip (${(longBytes / 1048576).toFixed(0)} MB) copied into the archive folder while a ${SECONDS} s 1280x720 clip records`);
  console.log(`  copy, read-back and checks: ${copySeconds.toFixed(1)} s (${(longBytes / 1048576 / copySeconds).toFixed(0)} MB/s), ${archivedBeforeStop ? 'all of it' : 'the recording ended before it'} during the recording`);
  console.log(`  recorded before, no copy:  ${alone.frames} frames in ${alone.duration.toFixed(1)} s, ${fps(alone).toFixed(1)} fps`);
  console.log(`  recorded while archiving:  ${during.frames} frames in ${during.duration.toFixed(1)} s, ${fps(during).toFixed(1)} fps`);
  console.log(`  recorded after, no copy:   ${after.frames} frames in ${after.duration.toFixed(1)} s, ${fps(after).toFixed(1)} fps`);
  const baseline = (fps(alone) + fps(after)) / 2;
  console.log(`  ratio archiving / no copy: ${(fps(during) / baseline).toFixed(2)}x; goal >= 27 fps: ${fps(during) >= 27 ? 'met' : 'NOT met'}`);
} finally {
  await app.stop();
  stopWm();
}
