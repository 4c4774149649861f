// Benchmarks of the Record screen in the real executable under Xvfb, with
// Chromium's fake camera. Usage (xvfb-run -a): VELKOR_EXE=build/velkor node bench/record_bench.mjs [fps|save|memory ...]
//  fps:    frames per second of a saved 1280 x 720 clip, the Record screen's
//          pipeline against a plain canvas recording drawn on every animation
//          frame, both recorded in the same run, the pipeline with its watch
//          of the camera's picture (dark or frozen) on. Goal: at least 27 fps.
//  save:   a 60 s clip at 3 Mbit/s from stop to the Record answered, split into
//          page encoding, bridge transfer, core decoding and write, and ffmpeg.
//          Goal: everything but ffmpeg under 10 % of ffmpeg's own time.
//  memory: peak memory of the app's processes while saving a 10-minute clip at
//          3 Mbit/s (225 MB). Goal: it succeeds, with the host process under
//          3 x the clip size above its idle size.
//  stop:   the Record screen's own recording of 60 s at 1280 x 720, streamed to
//          the core while it records: stop -> row with ffmpeg replaced by a
//          plain copy (everything but ffmpeg), against the real ffmpeg alone
//          on the same recording in the same run. Goal: under 2 % of ffmpeg's
//          own time.
//  long:   a 30-minute recording (VELKOR_BENCH_LONG_MINUTES): resident memory
//          of the web view's processes at 1, 10 and 30 minutes. Goal: growth
//          under 50 MB; the clip is filed whole.
import { execFile } from 'node:child_process';
import { linkSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startWindowManager, waitFor } from '../tests/e2e/lib/app.mjs';
import { descendants, rssKb } from './process_memory.mjs';
import {
  allowCamera, attached, click, clipsIn, fill, fixtureDir, localDate, makeCameraVideo, probe, startRecordingApp,
} from '../tests/e2e/lib/record.mjs';

const run = promisify(execFile);
const here = new URL('.', import.meta.url).pathname;
const which = process.argv.slice(2).length ? process.argv.slice(2) : ['fps', 'save', 'memory', 'stop', 'long'];
const fixtures = fixtureDir();
const stopWm = await startWindowManager();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mb = (bytes) => (bytes / 1048576).toFixed(1);

// ui/src/encodeArgs.js, loaded into the page as window.__encodeArgs and
// window.__encodeBytePieces.
async function installEncoder(page) {
  const source = readFileSync(join(here, '../ui/src/encodeArgs.js'), 'utf8').replace(/^export /gm, '');
  await page.evaluate(`(() => { ${source}; window.__encodeArgs = encodeArgs; window.__encodeBytePieces = encodeBytePieces; })()`);
}

// The clip size from which the page sends a clip piece by piece (ui/src/api.js).
const PIECEWISE_CLIP_BYTES = 4 << 20;

// Copies a Blob held by the page (window[name]) to a file, in slices.
async function saveBlob(page, name, file) {
  const size = await page.evaluate((n) => window[n].size, name);
  const parts = [];
  for (let at = 0; at < size; at += 4 << 20) {
    const b64 = await page.evaluate(async ([n, from]) => {
      const buf = new Uint8Array(await window[n].slice(from, from + (4 << 20)).arrayBuffer());
      let s = '';
      for (let i = 0; i < buf.length; i += 0x8000) s += String.fromCharCode(...buf.subarray(i, i + 0x8000));
      return btoa(s);
    }, [name, at]);
    parts.push(Buffer.from(b64, 'base64'));
  }
  writeFileSync(file, Buffer.concat(parts));
}

// ---------------------------------------------------------------------------
async function benchFps() {
  const y4m = await makeCameraVideo(fixtures, { width: 1280, height: 720, fps: 30, seconds: 4, noise: 20 });
  const saveDir = join(fixtures, 'fps-clips');
  const app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: 1280, stampStoreName: 'ร้านทดสอบ', stampNote: 'ระวังแตก' } });
  const seconds = 15;
  try {
    const page = app.page;
    // The Record screen's own pipeline, from the manual form.
    await click(page, '.seg', 'คีย์บอร์ด');
    await fill(page, '.manual input', 'FPS-1');
    await click(page, 'button', '▶ เริ่มบันทึก');
    await allowCamera(app);
    await attached(page, '.stage.live');
    await sleep(seconds * 1000);
    await click(page, '.btn-stop');
    const clip = join(saveDir, localDate(), 'FPS-1.mp4');
    await waitFor('the FPS-1 clip', () => clipsIn(join(saveDir, localDate())).includes('FPS-1.mp4'), 120000);
    await attached(page, '.manual', '', 120000); // idle again: the save has answered
    const ours = await probe(clip);
    const row = (await app.invoke('search_history', { query: 'FPS-1', dateFrom: '', dateTo: '' })).value?.[0];

    // Baseline: a plain canvas recording drawn on every animation frame, with
    // the caption drawn directly, same size, type and bit rate.
    const mime = await page.evaluate(async (secs) => {
      const camera = await navigator.mediaDevices.getUserMedia({ video: { width: { ideal: 1280 } } });
      const video = document.createElement('video');
      video.muted = true;
      video.srcObject = camera;
      await video.play();
      const canvas = document.createElement('canvas');
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      document.querySelector('.stage').appendChild(canvas); // shown, as the stage shows it
      canvas.style.cssText = 'position:absolute;inset:0;width:100%;height:100%';
      const ctx = canvas.getContext('2d');
      const W = canvas.width;
      const H = canvas.height;
      let on = true;
      const draw = () => {
        if (!on) return;
        ctx.drawImage(video, 0, 0, W, H);
        const g = ctx.createLinearGradient(0, H - 162, 0, H);
        g.addColorStop(0, 'rgba(0,0,0,0)');
        g.addColorStop(1, 'rgba(0,0,0,0.65)');
        ctx.fillStyle = g;
        ctx.fillRect(0, H - 162, W, 162);
        ctx.fillStyle = '#fff';
        ctx.textBaseline = 'middle';
        ctx.font = '600 36px "Segoe UI", Sarabun, system-ui, sans-serif';
        ctx.textAlign = 'left';
        ctx.fillText('ORDER: FPS-2', 26, H - 63);
        ctx.textAlign = 'right';
        ctx.fillText(new Date().toLocaleString(), W - 26, H - 63);
        ctx.font = '500 23px "Segoe UI", Sarabun, system-ui, sans-serif';
        ctx.textAlign = 'left';
        ctx.fillText('ร้านทดสอบ · ระวังแตก', 26, H - 34);
        ctx.fillStyle = '#ef4444';
        ctx.beginPath();
        ctx.arc(40, 43, 14, 0, Math.PI * 2);
        ctx.fill();
        requestAnimationFrame(draw);
      };
      requestAnimationFrame(draw);
      const type = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'].find((t) => MediaRecorder.isTypeSupported(t));
      const recorder = new MediaRecorder(canvas.captureStream(30), { mimeType: type, videoBitsPerSecond: 3000000 });
      const chunks = [];
      recorder.ondataavailable = (e) => { if (e.data.size) chunks.push(e.data); };
      recorder.start(1000);
      await new Promise((r) => setTimeout(r, secs * 1000));
      await new Promise((r) => { recorder.onstop = r; recorder.stop(); });
      on = false;
      camera.getTracks().forEach((t) => t.stop());
      canvas.remove();
      window.__baseline = new Blob(chunks, { type });
      return type;
    }, seconds);
    const baseFile = join(fixtures, 'baseline.webm');
    await saveBlob(page, '__baseline', baseFile);
    // A browser's WebM has no duration in its header: copy it into a new file that has one.
    const remuxed = join(fixtures, 'baseline.mkv');
    await run('ffmpeg', ['-v', 'error', '-y', '-i', baseFile, '-c', 'copy', remuxed]);
    const base = await probe(remuxed);
    const baseFps = base.frames / base.duration;
    const oursFps = ours.frames / ours.duration;
    console.log(`fps: recorder type ${mime}; 1280x720 fake camera at 30 fps, ${seconds} s each`);
    console.log(`  plain canvas, every animation frame: ${base.frames} frames in ${base.duration.toFixed(1)} s, ${baseFps.toFixed(1)} fps`);
    console.log(`  Record screen pipeline:              ${ours.frames} frames in ${ours.duration.toFixed(1)} s, ${oursFps.toFixed(1)} fps (${ours.width}x${ours.height} ${ours.codec})`);
    console.log(`  ratio pipeline / plain: ${(oursFps / baseFps).toFixed(2)}x; goal >= 27 fps: ${oursFps >= 27 ? 'met' : 'NOT met'}`);
    console.log(`  picture watch on: ${row?.bad_picture_sec ?? '?'} s of the live camera's picture counted dark or frozen (0 expected)`);
  } finally {
    await app.stop();
  }
}

// ---------------------------------------------------------------------------
// Times one command call from the page with the argument text built there;
// the clip is window[blobName]. Returns { encodeMs, callMs, ok, answer }.
async function timedSave(page, blobName, command, ext, orderNo) {
  return page.evaluate(async ([n, cmd, e, order, piecewise]) => {
    const t0 = performance.now();
    const bytes = new Uint8Array(await window[n].arrayBuffer());
    if (bytes.length >= piecewise) {
      // As the page sends it: pieces of the array text, each decoded on arrival.
      const rest = window.__encodeArgs({ orderNo: order, ext: e, durationSec: 60, scanMethod: 'keyboard', operator: 'bench' });
      const t1 = performance.now();
      const result = await window.__e2eHost.invokeCommandWithByteArray(cmd, rest, 'bytes', window.__encodeBytePieces(bytes))
        .then((v) => ({ ok: true, answer: v }), (err) => ({ ok: false, answer: String(err).slice(0, 200) }));
      return { ...result, encodeMs: t1 - t0, callMs: performance.now() - t1, chars: 0, piecewise: true };
    }
    let text;
    try {
      text = window.__encodeArgs({ orderNo: order, bytes, ext: e, durationSec: 60, scanMethod: 'keyboard', operator: 'bench' });
    } catch (err) {
      return { ok: false, answer: `page encoding failed: ${err}`, encodeMs: performance.now() - t0, callMs: 0, chars: 0 };
    }
    const t1 = performance.now();
    const result = await window.__e2eHost.invokeCommand(cmd, text).then((v) => ({ ok: true, answer: v }), (err) => ({ ok: false, answer: String(err).slice(0, 200) }));
    const t2 = performance.now();
    return { ...result, encodeMs: t1 - t0, callMs: t2 - t1, chars: text.length };
  }, [blobName, command, ext, orderNo, PIECEWISE_CLIP_BYTES]);
}

async function benchSave() {
  const y4m = await makeCameraVideo(fixtures, { width: 1280, height: 720, fps: 30, seconds: 4, noise: 20 });
  const saveDir = join(fixtures, 'save-clips');
  const app = await startRecordingApp({ y4m, saveDir });
  try {
    const page = app.page;
    await installEncoder(page);
    const recording = page.evaluate(async () => {
      const camera = await navigator.mediaDevices.getUserMedia({ video: { width: { ideal: 1280 } } });
      const type = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8'].find((t) => MediaRecorder.isTypeSupported(t));
      const recorder = new MediaRecorder(camera, { mimeType: type, videoBitsPerSecond: 3000000 });
      const chunks = [];
      recorder.ondataavailable = (e) => { if (e.data.size) chunks.push(e.data); };
      recorder.start(1000);
      await new Promise((r) => setTimeout(r, 60000));
      await new Promise((r) => { recorder.onstop = r; recorder.stop(); });
      camera.getTracks().forEach((t) => t.stop());
      window.__clip = new Blob(chunks, { type });
      return { type, size: window.__clip.size };
    });
    await allowCamera(app);
    const clip = await recording;
    console.log(`save: a 60 s clip from the fake camera, ${clip.type}, ${mb(clip.size)} MB`);

    const bridge = await timedSave(page, '__clip', 'no_such_command', 'webm', 'BENCH-0');
    const copied = await timedSave(page, '__clip', 'save_recording', 'mp4', 'BENCH-1');
    const full = await timedSave(page, '__clip', 'save_recording', 'webm', 'BENCH-2');
    if (!copied.ok || !full.ok) throw new Error(`save failed: ${copied.answer} / ${full.answer}`);

    // ffmpeg alone on the same clip with the core's arguments.
    const input = copied.answer.file_path; // the bytes as received, filed unchanged under .mp4
    const ffmpegAloneMs = await ffmpegAlone(input);

    const encodeMs = full.encodeMs;
    const bridgeMs = bridge.callMs;
    const coreMs = Math.max(0, copied.callMs - bridge.callMs);
    const ffmpegMs = Math.max(0, full.callMs - copied.callMs);
    const rest = encodeMs + bridgeMs + coreMs;
    if (full.piecewise) {
      console.log('  sent piece by piece: the pieces are encoded and decoded while they cross, so "bridge transfer" holds all three');
    } else {
      console.log(`  JSON text: ${(full.chars / 1e6).toFixed(1)} M chars`);
    }
    console.log(`  stop -> Record answered (webm, transcoded): ${(encodeMs + full.callMs).toFixed(0)} ms`);
    console.log(`  page reading and encoding:   ${encodeMs.toFixed(0)} ms`);
    console.log(`  bridge transfer:             ${bridgeMs.toFixed(0)} ms (unknown command with the same text)`);
    console.log(`  core decoding and write:     ${coreMs.toFixed(0)} ms (save as mp4, no transcoding, minus the bridge)`);
    console.log(`  ffmpeg inside the save:      ${ffmpegMs.toFixed(0)} ms (webm save minus mp4 save); alone: ${ffmpegAloneMs.toFixed(0)} ms`);
    console.log(`  ratio (everything but ffmpeg) / ffmpeg alone: ${(rest / ffmpegAloneMs).toFixed(3)}; goal < 0.10: ${rest / ffmpegAloneMs < 0.1 ? 'met' : 'NOT met'}`);
  } finally {
    await app.stop();
  }
}

// ---------------------------------------------------------------------------
async function benchMemory() {
  const y4m = await makeCameraVideo(fixtures, { width: 640, height: 360, fps: 15, seconds: 4 });
  const saveDir = join(fixtures, 'memory-clips');
  const app = await startRecordingApp({ y4m, saveDir });
  const limitKb = 12 * 1024 * 1024; // stop the run rather than exhaust the machine
  try {
    const page = app.page;
    await installEncoder(page);
    for (const megabytes of [25, 50, 100, 150, 225]) {
      const size = Math.round(megabytes * 1048576);
      await page.evaluate((n) => {
        const bytes = new Uint8Array(n);
        for (let i = 0; i < n; i += 65536) crypto.getRandomValues(bytes.subarray(i, Math.min(n, i + 65536)));
        window.__big = new Blob([bytes], { type: 'video/webm' });
      }, size);
      await sleep(1500);
      const host = app.proc.pid;
      const children = descendants(host);
      const idleHost = rssKb(host);
      const idleAll = idleHost + children.reduce((s, p) => s + rssKb(p), 0);
      let peakHost = idleHost;
      let peakAll = idleAll;
      let killed = false;
      const sampler = setInterval(() => {
        const h = rssKb(host);
        const all = h + descendants(host).reduce((s, p) => s + rssKb(p), 0);
        peakHost = Math.max(peakHost, h);
        peakAll = Math.max(peakAll, all);
        if (all > limitKb && !killed) {
          killed = true;
          app.proc.kill('SIGKILL');
        }
      }, 50);
      const t0 = performance.now();
      const result = await timedSave(page, '__big', 'save_recording', 'webm', `MEM-${megabytes}`).catch((e) => ({ ok: false, answer: `page gone: ${e.message.split('\n')[0]}` }));
      const ms = performance.now() - t0;
      await sleep(500);
      clearInterval(sampler);
      const grewMb = (peakHost - idleHost) / 1024;
      console.log(`memory: ${megabytes} MB clip (${result.piecewise ? 'sent piece by piece' : `${(result.chars / 1e6 || 0).toFixed(0)} M chars of JSON`}): ${result.ok ? 'saved' : `FAILED (${result.answer})`} in ${(ms / 1000).toFixed(1)} s`);
      console.log(`  host idle ${(idleHost / 1024).toFixed(0)} MB, peak ${(peakHost / 1024).toFixed(0)} MB, +${grewMb.toFixed(0)} MB = ${(grewMb / megabytes).toFixed(2)} x the clip (goal < 3x: ${result.ok && grewMb < 3 * megabytes ? 'met' : 'NOT met'}); all processes idle ${(idleAll / 1024).toFixed(0)} MB, peak ${(peakAll / 1024).toFixed(0)} MB${killed ? ' (killed at the 12 GB guard)' : ''}`);
      if (killed || !result.ok && /page gone/.test(result.answer)) break;
      await page.evaluate(() => { window.__big = null; });
    }
  } finally {
    await app.stop();
  }
}

// ---------------------------------------------------------------------------
// Starts a recording of `orderNo` from the manual form and answers the path
// of its journal's media file once the core has opened it.
async function startManualRecording(app, orderNo) {
  const page = app.page;
  await click(page, '.seg', 'คีย์บอร์ด');
  await fill(page, '.manual input', orderNo);
  await click(page, 'button', '▶ เริ่มบันทึก');
  await allowCamera(app);
  await attached(page, '.stage.live');
  const folder = join(app.dataHome, 'com.velkor.app', 'journals');
  const media = await waitFor('the journal', () => clipsIn(folder).find((f) => f.endsWith('.webm') || f.endsWith('.mp4')));
  return join(folder, media);
}

async function ffmpegAlone(input) {
  const out = join(fixtures, 'alone.mp4');
  const t0 = performance.now();
  await run('ffmpeg', ['-y', '-i', input, '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '23', '-pix_fmt', 'yuv420p',
    '-movflags', '+faststart', '-c:a', 'aac', '-vsync', 'vfr', '-v', 'error', out]);
  return performance.now() - t0;
}

async function benchStop() {
  const y4m = await makeCameraVideo(fixtures, { width: 1280, height: 720, fps: 30, seconds: 4, noise: 20 });
  const saveDir = join(fixtures, 'stop-clips');
  const app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: 1280 } });
  try {
    const page = app.page;
    // The app's first ffmpeg candidate, a plain copy: what remains of stop ->
    // row is everything but ffmpeg, free of ffmpeg's own variation.
    writeFileSync(join(app.dataDir, 'ffmpeg'), '#!/bin/sh\nfor last; do :; done\nexec cp "$3" "$last"\n', { mode: 0o755 });
    const journal = await startManualRecording(app, 'STOP-1');
    // A second name for the journal's file keeps its bytes once it is filed.
    const kept = join(fixtures, 'stop-journal.webm');
    linkSync(journal, kept);
    await sleep(60000);
    const stopToRowMs = await page.evaluate(() => new Promise((resolve) => {
      const t0 = performance.now();
      const seen = new MutationObserver(() => {
        if ([...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('STOP-1'))) {
          seen.disconnect();
          resolve(performance.now() - t0);
        }
      });
      seen.observe(document.body, { subtree: true, childList: true, characterData: true });
      document.querySelector('.btn-stop').click();
    }));
    const rows = await app.invoke('search_history', { query: 'STOP-1', dateFrom: '', dateTo: '' });
    if (!rows.ok || rows.value.length !== 1) throw new Error(`no row for STOP-1: ${JSON.stringify(rows)}`);
    // The real ffmpeg alone on the same recording, the best of three.
    const alone = Math.min(await ffmpegAlone(kept), await ffmpegAlone(kept), await ffmpegAlone(kept));
    const rest = stopToRowMs;
    const { stdout: size } = await run('stat', ['-c', '%s', kept]);
    console.log(`stop: a 60 s recording of the Record screen at 1280x720, streamed while recorded (${mb(Number(size))} MB)`);
    console.log(`  stop -> row with ffmpeg as a plain copy: ${stopToRowMs.toFixed(0)} ms; the real ffmpeg alone on the same recording: ${alone.toFixed(0)} ms`);
    console.log(`  everything but ffmpeg: ${rest.toFixed(0)} ms = ${(rest / alone * 100).toFixed(2)} % of ffmpeg; goal < 2 %: ${rest / alone < 0.02 ? 'met' : 'NOT met'}`);
  } finally {
    await app.stop();
  }
}

async function benchLong() {
  const minutes = Number(process.env.VELKOR_BENCH_LONG_MINUTES || 30);
  const marks = [1, 10, 30].filter((m) => m <= minutes);
  if (!marks.includes(minutes)) marks.push(minutes);
  const y4m = await makeCameraVideo(fixtures, { width: 1280, height: 720, fps: 30, seconds: 4, noise: 20 });
  const saveDir = join(fixtures, 'long-clips');
  const app = await startRecordingApp({ y4m, saveDir, settings: { videoWidth: 1280, autoStopSec: 0 } });
  try {
    const page = app.page;
    await startManualRecording(app, 'LONG-1');
    const t0 = performance.now();
    const webViewKb = () => descendants(app.proc.pid).reduce((s, p) => s + rssKb(p), 0);
    const seen = [];
    for (const mark of marks) {
      await sleep(Math.max(0, t0 + mark * 60000 - performance.now()));
      const pending = await page.evaluate(() => document.querySelector('.timer')?.textContent ?? '');
      seen.push([mark, webViewKb(), rssKb(app.proc.pid), pending]);
      console.log(`long: ${mark} min (timer ${pending}): web view processes ${(seen.at(-1)[1] / 1024).toFixed(0)} MB, host ${(seen.at(-1)[2] / 1024).toFixed(0)} MB`);
    }
    await click(page, '.btn-stop');
    // The row, not the file: ffmpeg creates the file when it starts.
    await waitFor('the LONG-1 row', async () => {
      const rows = await app.invoke('search_history', { query: 'LONG-1', dateFrom: '', dateTo: '' });
      return rows.ok && rows.value.length === 1;
    }, 30 * 60000);
    const info = await probe(join(saveDir, localDate(), 'LONG-1.mp4'));
    const growth = (seen.at(-1)[1] - seen[0][1]) / 1024;
    console.log(`  clip: ${info.duration.toFixed(0)} s, ${info.frames} frames`);
    console.log(`  web view growth from ${seen[0][0]} to ${seen.at(-1)[0]} min: ${growth.toFixed(1)} MB; goal < 50 MB: ${growth < 50 ? 'met' : 'NOT met'}`);
  } finally {
    await app.stop();
  }
}

try {
  for (const name of which) {
    if (name === 'fps') await benchFps();
    else if (name === 'save') await benchSave();
    else if (name === 'memory') await benchMemory();
    else if (name === 'stop') await benchStop();
    else if (name === 'long') await benchLong();
    else throw new Error(`unknown benchmark ${name}`);
  }
} finally {
  stopWm();
  rmSync(fixtures, { recursive: true, force: true });
}
