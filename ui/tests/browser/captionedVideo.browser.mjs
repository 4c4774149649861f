// The caption burnt into camera frames, in Debian's Chromium: a stand-in
// camera track (a track generator fed with frames of one pixel format, as
// cameras deliver them) goes through startCaptionedVideo, and the frames
// that come out are read back and looked at.
// Run from ui/: node --test tests/browser/
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { serve, uiDir } from '../screenshot/staticPage.mjs';

let server;
let browser;
let page;

before(async () => {
  server = await serve(uiDir);
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
  });
  page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/tests/browser/captioned-video.html`);
  await page.waitForFunction(() => window.captionedVideo && window.recorder, null, { timeout: 10000 });
  assert.deepEqual(problems, []);
});

after(async () => {
  await browser?.close();
  server?.close();
});

// In the page: a camera of W x H delivering light grey frames in `format`
// every 33 ms; its frames captioned; the third captioned frame read back as
// RGBA pixels. Returns what the test looks at.
function captionOneFormat([format, W, H]) {
  const grey = 192;
  const frameOf = (timestamp) => {
    if (format === 'RGBA' || format === 'BGRX') {
      const data = new Uint8Array(W * H * 4).fill(grey);
      for (let i = 3; i < data.length; i += 4) data[i] = 255; // opaque, as cameras deliver it
      return new VideoFrame(data, { format, codedWidth: W, codedHeight: H, timestamp });
    }
    // BT.601 limited range: grey 192 is Y 181, chroma 128.
    const chromaW = format === 'I444' ? W : W / 2;
    const chromaH = format === 'I444' ? H : H / 2;
    const data = new Uint8Array(W * H + 2 * chromaW * chromaH);
    data.fill(181, 0, W * H);
    data.fill(128, W * H);
    return new VideoFrame(data, {
      format, codedWidth: W, codedHeight: H, timestamp,
      colorSpace: { matrix: 'smpte170m', primaries: 'smpte170m', transfer: 'smpte170m', fullRange: false },
    });
  };
  return (async () => {
    const camera = new MediaStreamTrackGenerator({ kind: 'video' });
    const cameraWriter = camera.writable.getWriter();
    let t = 0;
    const feeding = setInterval(() => { cameraWriter.write(frameOf(t)).catch(() => {}); t += 33333; }, 33);
    const canvas = document.getElementById('stage');
    const captioned = await window.captionedVideo.startCaptionedVideo({
      track: camera, canvas, orderNo: 'SO-12345', storeName: 'ร้านทดสอบ', note: 'ระวังแตก',
    });
    const reader = new MediaStreamTrackProcessor({ track: captioned.track }).readable.getReader();
    let frame = null;
    for (let i = 0; i < 3; i++) {
      frame?.close();
      frame = (await reader.read()).value;
    }
    const out = { format: frame.format, width: frame.displayWidth, height: frame.displayHeight, timestamp: frame.timestamp };
    const look = new OffscreenCanvas(W, H).getContext('2d');
    look.drawImage(frame, 0, 0);
    frame.close();
    const px = (x, y) => Array.from(look.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3));
    // m = 13, h = 14 at W = 640: the REC dot's centre, the band's bottom row
    // (left of the text), the picture in the middle.
    out.dot = px(13 + 7, 13 + 8.4);
    out.band = px(6, H - 2);
    out.picture = px(W / 2, H / 3);
    out.canvasSize = [canvas.width, canvas.height];
    captioned.paintLast();
    out.lastOnCanvas = Array.from(canvas.getContext('2d').getImageData(20, 21, 1, 1).data.slice(0, 3));
    await captioned.stop();
    out.endedAfterStop = captioned.track.readyState;
    clearInterval(feeding);
    camera.stop();
    return out;
  })();
}

describe('startCaptionedVideo in Chromium', () => {
  for (const [format, path] of [['I420', 'blended'], ['NV12', 'blended'], ['RGBA', 'blended'], ['BGRX', 'blended'], ['I444', 'painted on the canvas']]) {
    it(`${format} frames: the caption is ${path}, the picture elsewhere kept`, async () => {
      const out = await page.evaluate(captionOneFormat, [format, 640, 360]);
      if (path === 'blended') assert.equal(out.format, format);
      assert.deepEqual([out.width, out.height, out.canvasSize], [640, 360, [640, 360]]);
      assert.ok(out.timestamp > 0, `timestamp ${out.timestamp}`);
      const [r, g, b] = out.dot;
      assert.ok(r > 190 && g < 110 && b < 110, `REC dot ${out.dot}`);
      assert.ok(out.band[0] < 110 && out.band[0] > 40, `band ${out.band}`); // 0.65 black over grey 192: about 67
      out.picture.forEach((v) => assert.ok(Math.abs(v - 192) <= 3, `picture ${out.picture}`));
      assert.ok(out.lastOnCanvas[0] > 190 && out.lastOnCanvas[1] < 110, `last frame on the canvas ${out.lastOnCanvas}`);
      assert.equal(out.endedAfterStop, 'ended');
    });
  }
});

// The stage's track carries the same captioned frames as the recorded one,
// at most PREVIEW_FPS of them a second: 30 camera frames, a second's worth.
describe('the track the stage shows', () => {
  it('gets every other frame of a 30 fps camera while the recorder gets them all', async () => {
    const out = await page.evaluate(async () => {
      const W = 320;
      const H = 180;
      const camera = new MediaStreamTrackGenerator({ kind: 'video' });
      const cameraWriter = camera.writable.getWriter();
      const frameOf = (timestamp) => new VideoFrame(new Uint8Array(W * H * 1.5).fill(128), {
        format: 'I420', codedWidth: W, codedHeight: H, timestamp,
      });
      const captioned = window.captionedVideo.startCaptionedVideo({
        track: camera, canvas: document.getElementById('stage'), orderNo: 'SO-1',
      });
      const timestamps = (track) => {
        const seen = [];
        const reader = new MediaStreamTrackProcessor({ track }).readable.getReader();
        (async () => {
          for (;;) {
            const { value, done } = await reader.read();
            if (done) return;
            seen.push(value.timestamp);
            value.close();
          }
        })().catch(() => {});
        return seen;
      };
      await cameraWriter.write(frameOf(0));
      const started = await captioned;
      const recorded = timestamps(started.track);
      const shown = timestamps(started.previewTrack);
      for (let i = 1; i < 30; i++) {
        await new Promise((r) => setTimeout(r, 33));
        await cameraWriter.write(frameOf(i * 33333));
      }
      await new Promise((r) => setTimeout(r, 300));
      await started.stop();
      camera.stop();
      return { recorded, shown, fps: window.captionedVideo.PREVIEW_FPS };
    });
    assert.equal(out.fps, 15);
    assert.ok(out.recorded.length >= 27, `recorded ${out.recorded.length} of 30`);
    assert.ok(out.shown.length >= 12 && out.shown.length <= 15, `shown ${out.shown.length}`);
    assert.ok(out.shown.every((t) => out.recorded.includes(t)), 'the stage shows recorded frames');
  });
});

// startRecording with Chromium's own fake camera, through the frame path and
// through the canvas path that engines without frame streams take.
describe('startRecording in Chromium', () => {
  for (const path of ['frames', 'canvas']) {
    it(`records a clip with the caption through the ${path} path and releases the camera`, async () => {
      const out = await page.evaluate(async (withoutFrames) => {
        const saved = window.MediaStreamTrackProcessor;
        if (withoutFrames) delete window.MediaStreamTrackProcessor;
        const opened = [];
        const getUserMedia = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
        navigator.mediaDevices.getUserMedia = async (c) => { const s = await getUserMedia(c); opened.push(s); return s; };
        try {
          const canvas = document.getElementById('stage');
          const handle = await window.recorder.startRecording({
            width: 640, canvas, preview: document.getElementById('preview'), orderNo: 'SO-7', storeName: 'ร้าน',
          });
          await new Promise((r) => setTimeout(r, 2500));
          const clip = await handle.stop();
          // The element that showed the recording holds its last frame.
          const preview = document.getElementById('preview');
          let held = canvas;
          if (handle.picture === 'preview') {
            held = document.createElement('canvas');
            [held.width, held.height] = [preview.videoWidth, preview.videoHeight];
            held.getContext('2d').drawImage(preview, 0, 0);
          }
          const dot = Array.from(held.getContext('2d').getImageData(20, 21, 1, 1).data.slice(0, 3));
          const frozen = handle.picture !== 'preview' || (preview.paused && preview.srcObject !== null);
          const states = opened.flatMap((s) => s.getTracks().map((t) => t.readyState));
          return { picture: handle.picture, size: clip.blob.size, ext: clip.ext, durationSec: clip.durationSec, dot, frozen, canvas: [canvas.width, canvas.height], states };
        } finally {
          window.MediaStreamTrackProcessor = saved;
          navigator.mediaDevices.getUserMedia = getUserMedia;
        }
      }, path === 'canvas');
      assert.equal(out.picture, path === 'frames' ? 'preview' : 'canvas');
      assert.ok(out.size > 10000, `clip of ${out.size} bytes`);
      assert.ok(['webm', 'mp4'].includes(out.ext));
      assert.ok(out.durationSec >= 2 && out.durationSec <= 4, `duration ${out.durationSec}`);
      assert.deepEqual(out.canvas, [640, 480]);
      const [r, g, b] = out.dot;
      assert.ok(r > 190 && g < 110 && b < 110, `REC dot in the last frame on the stage ${out.dot}`);
      assert.ok(out.frozen, 'the live picture is paused on its last frame');
      assert.deepEqual(out.states, ['ended']);
    });
  }
});

// A camera that opens but never sends a picture (a stand-in track that is
// never fed): the start gives up after its bounded wait with a reason, and
// nothing it opened stays open.
describe('startRecording with a camera that sends no picture', () => {
  for (const path of ['frames', 'canvas']) {
    it(`gives up with a reason through the ${path} path and releases every track`, async () => {
      const out = await page.evaluate(async (withoutFrames) => {
        const saved = window.MediaStreamTrackProcessor;
        if (withoutFrames) delete window.MediaStreamTrackProcessor;
        const silent = new MediaStreamTrackGenerator({ kind: 'video' });
        const getUserMedia = navigator.mediaDevices.getUserMedia;
        navigator.mediaDevices.getUserMedia = async () => new MediaStream([silent]);
        const preview = document.getElementById('preview');
        const began = performance.now();
        try {
          await window.recorder.startRecording({
            width: 640, canvas: document.getElementById('stage'), preview, orderNo: 'SO-8', pictureTimeoutMs: 2000,
          });
          return { started: true };
        } catch (err) {
          await new Promise((r) => setTimeout(r, 300));
          return {
            message: String(err.message), waitedMs: performance.now() - began,
            camera: silent.readyState, preview: preview.srcObject === null,
          };
        } finally {
          window.MediaStreamTrackProcessor = saved;
          navigator.mediaDevices.getUserMedia = getUserMedia;
        }
      }, path === 'canvas');
      assert.equal(out.started, undefined, 'the start did not fail');
      assert.equal(out.message, 'กล้องไม่ส่งภาพมาภายใน 2 วินาที — ตรวจสอบสายกล้อง หรือปิดโปรแกรมอื่นที่ใช้กล้องอยู่');
      assert.ok(out.waitedMs >= 1900 && out.waitedMs < 4500, `gave up after ${out.waitedMs} ms`);
      assert.equal(out.camera, 'ended');
      assert.equal(out.preview, true);
    });
  }
});
