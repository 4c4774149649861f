// The web view of the history under load beside a recording station, on
// one machine: a history of 1 000 000 rows, velkor-web serving it (at its
// own lower priority), twenty browsers searching (HTTP clients, each in a
// thread of its own: a search, then 0.5 to 2 s of reading, again) and five
// playing clips (range requests at a 3 Mbit/s clip's pace, seeking now and
// then; web_browser.mjs) while the station
// records a 30 s clip at 1280x720 with Chromium's fake camera. Clips
// recorded before and after, without the load, are the baseline measured in
// the same run. Goals: the clip recorded under the load keeps at least
// 27 recorded frames per second, and every search answers in under 100 ms
// (each browser opens its page first, timed on its own).
// Usage (xvfb-run -a): VELKOR_EXE=build/velkor node bench/web_load_bench.mjs
//   VELKOR_BENCH_ROWS  rows in the history (default 1000000)
//   VELKOR_BENCH_STATION_CPUS  e.g. "2,3": the station's processors. The app,
//     velkor-web and the processes they start are held to them, while the
//     browsers (phones on the shop's network, not programs of the station)
//     run wherever the bench runs. Unset, everything shares the machine.
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { Agent, request } from 'node:https';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { Worker } from 'node:worker_threads';
import { executable, freshDataHome, startWindowManager, waitFor } from '../tests/e2e/lib/app.mjs';
import {
  allowCamera, attached, click, clipsIn, fill, fixtureDir, localDate, makeCameraVideo, probe, startRecordingApp,
} from '../tests/e2e/lib/record.mjs';
import { setWebPassword, startWeb } from '../tests/e2e/lib/web.mjs';
import { descendants } from './process_memory.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fixtures = fixtureDir();
const ROWS = Number(process.env.VELKOR_BENCH_ROWS || 1000000);
const SECONDS = 30;
const SEARCHERS = 20;
const PLAYERS = 5;
const PASSWORD = 'bench-password-1';
const invoke = join(dirname(executable()), 'velkor-invoke');
const STATION_CPUS = process.env.VELKOR_BENCH_STATION_CPUS || '';

// Holds a station program and every process it started to the station's
// processors (those it starts later inherit them).
async function holdToStation(pid) {
  if (!STATION_CPUS) return;
  for (const p of [pid, ...descendants(pid)]) {
    await run('taskset', ['-a', '-p', '-c', STATION_CPUS, String(p)]).catch(() => {}); // gone meanwhile
  }
}

// A history of ROWS rows as an older version left it (the table alone);
// the first open by the program adds the indexes, the trigram index and
// the kept counts.
async function seedHistory(dataDir) {
  const script = `
import random, sqlite3, sys, datetime
random.seed(7)
c = sqlite3.connect(sys.argv[1])
c.execute("CREATE TABLE IF NOT EXISTS records (id INTEGER PRIMARY KEY AUTOINCREMENT, order_no TEXT NOT NULL, file_path TEXT NOT NULL, started_at TEXT NOT NULL, duration_sec INTEGER NOT NULL, file_size_mb REAL NOT NULL, scan_method TEXT NOT NULL, operator TEXT NOT NULL DEFAULT '')")
start = datetime.datetime(2025, 12, 1)
def rows():
    for i in range(int(sys.argv[2])):
        t = start + datetime.timedelta(seconds=i * 31)
        shape = i % 3
        order = ("SO-%07d" % i) if shape == 0 else ("TH%010d" % (i * 7919 % 10**10)) if shape == 1 else ("%d-SHOP-%d" % (i % 977, i))
        yield (order, "/clips/%s.mp4" % order, t.strftime("%Y-%m-%dT%H:%M:%S+07:00"), random.randint(10, 120), round(random.random() * 40, 1), "scanner", "packer%d" % (i % 25))
c.executemany("INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator) VALUES (?,?,?,?,?,?,?)", rows())
c.commit()
`;
  await run('python3', ['-c', script, join(dataDir, 'history.db'), String(ROWS)], { maxBuffer: 1 << 20 });
}

function sha256(file) {
  return createHash('sha256').update(readFileSync(file)).digest('hex');
}

// Five real 60 s 1280x720 H.264 clips at 3 Mbit/s, filed through the
// command-line tool and then put in place with their fingerprints.
async function fileRealClips(dataHome) {
  const clip = join(fixtures, 'play.mp4');
  await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=30:duration=60',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-b:v', '3M', '-maxrate', '3M', '-bufsize', '6M', '-pix_fmt', 'yuv420p',
    '-movflags', '+faststart', clip]);
  const args = join(fixtures, 'save.json');
  const db = join(dataHome, 'com.velkor.app', 'history.db');
  const ids = [];
  for (let i = 1; i <= PLAYERS; i++) {
    writeFileSync(args, JSON.stringify({ orderNo: `PLAY-${i}`, bytes: [0, 0, 0, 24], ext: 'mp4', durationSec: 60, scanMethod: 'keyboard', operator: 'bench' }));
    const { stdout } = await run(invoke, ['save_recording', `@${args}`], { env: { ...process.env, XDG_DATA_HOME: dataHome } });
    const row = JSON.parse(stdout);
    copyFileSync(clip, row.file_path);
    await run('sqlite3', [db, `UPDATE records SET clip_sha256 = '${sha256(row.file_path)}' WHERE id = ${row.id}`]);
    ids.push(row.id);
  }
  return { ids, size: statSync(clip).size };
}

const agent = new Agent({ keepAlive: true, maxSockets: 64, rejectUnauthorized: false });
function http(base, method, path, { body, headers = {}, cookie } = {}) {
  return new Promise((resolve, reject) => {
    const url = new URL(path, base);
    const req = request(url, {
      method, agent, headers: { ...headers, ...(cookie ? { Cookie: cookie } : {}), ...(body ? { 'Content-Type': 'application/json' } : {}) },
    }, (res) => {
      let bytes = 0;
      res.on('data', (d) => { bytes += d.length; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, bytes }));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];

// Twenty browsers searching and five playing, each in a thread of its own
// (web_browser.mjs) with its own connections, as many phones are.
function startLoad(base, cookie, clips) {
  const browser = (role, who) => {
    const worker = new Worker(new URL('./web_browser.mjs', import.meta.url), {
      workerData: { base, cookie, role, who, rows: ROWS, clipId: clips.ids[who], clipSize: clips.size },
    });
    const done = new Promise((resolve, reject) => {
      worker.once('message', resolve);
      worker.once('error', reject);
    });
    return { worker, done };
  };
  const browsers = [
    ...Array.from({ length: SEARCHERS }, (_, who) => browser('search', who)),
    ...Array.from({ length: PLAYERS }, (_, who) => browser('play', who)),
  ];
  return {
    async stop() {
      for (const b of browsers) b.worker.postMessage('stop');
      const results = await Promise.all(browsers.map((b) => b.done));
      const searches = results.flatMap((r) => r.searches ?? []);
      const played = { bytes: 0, requests: 0, failures: 0 };
      for (const r of results.filter((x) => x.played)) {
        for (const k of Object.keys(played)) played[k] += r.played[k];
      }
      const opened = results.map((r) => r.opened).sort((a, b) => a - b);
      const openFailed = results.filter((r) => r.openFailed).length;
      return { searches, played, opened, openFailed };
    },
  };
}

function report(label, { searches, opened, openFailed }) {
  console.log(`  ${label} pages opened (connection, TLS handshake, session check): median ${percentile(opened, 0.5).toFixed(1)} ms, max ${opened.at(-1).toFixed(1)} ms${openFailed ? `, ${openFailed} FAILED` : ''}`);
  for (const kind of ['order', 'day', 'newest', 'all']) {
    const times = searches.filter((s) => kind === 'all' || s.kind === kind).map((s) => s.ms).sort((a, b) => a - b);
    if (!times.length) continue;
    const over = times.filter((t) => t >= 100).length;
    console.log(`  ${label} ${kind.padEnd(6)}: ${String(times.length).padStart(5)} searches, median ${percentile(times, 0.5).toFixed(1)} ms, p95 ${percentile(times, 0.95).toFixed(1)} ms, max ${times.at(-1).toFixed(1)} ms, ${over} at 100 ms or more`);
  }
  // The slowest, named from half the goal on, to see what they were.
  const slow = searches.filter((s) => s.ms >= 50).sort((a, b) => b.ms - a.ms).slice(0, 5);
  if (slow.length) {
    const start = Math.min(...searches.map((s) => s.at));
    console.log(`  ${label} slowest: ${slow.map((s) => `${s.ms.toFixed(0)} ms ${s.kind} "${s.query}" at ${((s.at - start) / 1000).toFixed(1)} s`).join('; ')}`);
  }
  const failed = searches.filter((s) => !s.ok).length;
  if (failed) console.log(`  ${label}: ${failed} searches FAILED`);
}

async function recordOne(app, orderNo, first) {
  const page = app.page;
  await fill(page, '.manual input', orderNo);
  await click(page, 'button', '▶ เริ่มบันทึก');
  if (first) await allowCamera(app);
  await attached(page, '.stage.live', '', 120000);
  await sleep(SECONDS * 1000);
  await click(page, '.btn-stop');
  await attached(page, '.manual', '', 120000);
}

const stopWm = await startWindowManager();
const y4m = await makeCameraVideo(fixtures, { width: 1280, height: 720, fps: 30, seconds: 4, noise: 20 });
const dataHome = freshDataHome();
const dataDir = join(dataHome, 'com.velkor.app');
const saveDir = join(fixtures, 'clips');
mkdirSync(dataDir, { recursive: true });
writeFileSync(join(dataDir, 'settings.json'), JSON.stringify({ saveDir, retentionDays: 0, videoWidth: 1280 }));
let t = Date.now();
await seedHistory(dataDir);
// The app prepares a history of an older version's schema in the background
// when it opens it: the searches are measured on the prepared history.
{
  const first = await startRecordingApp({ y4m, saveDir, dataHome });
  try {
    await waitFor('the history prepared', async () =>
      !(await first.invoke('history_preparation', {})).value.preparing, 300000);
  } finally {
    await first.stop();
  }
}
console.log(`web load: ${ROWS} rows seeded and prepared by the app in ${((Date.now() - t) / 1000).toFixed(0)} s`);
const clips = await fileRealClips(dataHome);
await setWebPassword(dataDir, PASSWORD);
const web = await startWeb(dataDir);
await holdToStation(web.pid);
const login = await http(web.url, 'POST', '/api/login', { body: JSON.stringify({ password: PASSWORD }) });
const cookie = login.headers['set-cookie'][0].split(';')[0];

// The searches alone first: the machine without the station or the load.
const quiet = startLoad(web.url, cookie, clips);
await sleep(15000);
const alone = await quiet.stop();
report('no station', alone);

const app = await startRecordingApp({ y4m, saveDir, dataHome });
await holdToStation(app.proc.pid);
try {
  await click(app.page, '.seg', 'คีย์บอร์ด');
  await recordOne(app, 'FPS-ALONE', true);
  const load = startLoad(web.url, cookie, clips);
  await recordOne(app, 'FPS-WEB', false);
  const loaded = await load.stop();
  await recordOne(app, 'FPS-AFTER', false);
  const day = join(saveDir, localDate());
  const names = ['FPS-ALONE.mp4', 'FPS-WEB.mp4', 'FPS-AFTER.mp4'];
  await waitFor('the three clips', () => names.every((c) => clipsIn(day).includes(c)), 120000);
  const [before, during, after] = await Promise.all(names.map((n) => probe(join(day, n))));
  const fps = (p) => p.frames / p.duration;
  console.log(`web load: ${SEARCHERS} searching and ${PLAYERS} playing through velkor-web, ${ROWS} rows, while a ${SECONDS} s 1280x720 clip records`);
  report('recording ', loaded);
  console.log(`  clips played: ${loaded.played.requests} range requests, ${(loaded.played.bytes / 1048576).toFixed(0)} MB, ${loaded.played.failures} failed`);
  console.log(`  recorded before, no load: ${before.frames} frames in ${before.duration.toFixed(1)} s, ${fps(before).toFixed(1)} fps`);
  console.log(`  recorded under the load:  ${during.frames} frames in ${during.duration.toFixed(1)} s, ${fps(during).toFixed(1)} fps`);
  console.log(`  recorded after, no load:  ${after.frames} frames in ${after.duration.toFixed(1)} s, ${fps(after).toFixed(1)} fps`);
  const baseline = (fps(before) + fps(after)) / 2;
  const slowest = Math.max(...loaded.searches.map((s) => s.ms));
  console.log(`  ratio loaded / no load: ${(fps(during) / baseline).toFixed(2)}x; goal >= 27 fps: ${fps(during) >= 27 ? 'met' : 'NOT met'}; every search < 100 ms: ${slowest < 100 ? 'met' : 'NOT met'}`);
} finally {
  await app.stop();
  await web.stop();
  stopWm();
}
