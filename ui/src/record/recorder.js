// The recording pipeline inside the page: the recording camera's frames get
// the caption burnt in and the MediaRecorder records them in one-second
// pieces, handed to a sink as they come (the core's journal, see
// journalUpload.js). Where the engine hands out camera frames one by one, the
// caption is blended into each frame as it arrives (captionedVideo.js) and
// the stage shows that captioned track; elsewhere the camera is painted, with
// the caption, onto the canvas whose stream is recorded.
import { canCaptionFrames, startCaptionedVideo } from './captionedVideo.js';
import { createStampPainter } from './stamp.js';

// In order of preference. H.264 first, in whichever container the engine
// writes it: the core then files the clip by copying the picture into an MP4,
// with no second encoding. The MP4 rows are kept only for a recorder that
// really writes H.264 (see startRecording): some engines accept bare
// "video/mp4" and put VP9 inside it. Matroska comes next (Chromium records
// H.264 only there; its "video/webm;codecs=h264" is Matroska too). WebM (VP9,
// VP8) is the fallback, which the core encodes to H.264 itself.
export const RECORDER_TYPES = [
  { mimeType: 'video/mp4;codecs=h264', ext: 'mp4' },
  { mimeType: 'video/mp4;codecs=avc1', ext: 'mp4' },
  { mimeType: 'video/mp4', ext: 'mp4' },
  { mimeType: 'video/x-matroska;codecs=avc1', ext: 'mkv' },
  { mimeType: 'video/webm;codecs=h264', ext: 'mkv' },
  { mimeType: 'video/webm;codecs=vp9', ext: 'webm' },
  { mimeType: 'video/webm;codecs=vp8', ext: 'webm' },
  { mimeType: 'video/webm', ext: 'webm' },
];

const NO_TYPE = { mimeType: '', ext: 'webm' };

// A camera that opens but never delivers a picture would hold the start for
// ever: every scanned code ignored and the camera left open.
export const FIRST_PICTURE_TIMEOUT_MS = 8000;
export const noPictureReason = (ms) =>
  `กล้องไม่ส่งภาพมาภายใน ${Math.round(ms / 1000)} วินาที — ตรวจสอบสายกล้อง หรือปิดโปรแกรมอื่นที่ใช้กล้องอยู่`;

// One deadline for the whole opening: `expiry` rejects with the reason when
// it passes (it never settles otherwise); `clear` ends it.
function openingDeadline(ms) {
  let timer = 0;
  const expiry = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(noPictureReason(ms))), ms);
  });
  expiry.catch(() => {}); // nobody may be waiting on it when it passes
  return { expiry, clear: () => clearTimeout(timer) };
}

function engineSupports(type) {
  return typeof MediaRecorder !== 'undefined' && typeof MediaRecorder.isTypeSupported === 'function'
    && MediaRecorder.isTypeSupported(type);
}

// The first supported type; with `skipMp4` the MP4 rows are passed over.
export function pickRecorderType(isSupported = engineSupports, { skipMp4 = false } = {}) {
  for (const row of RECORDER_TYPES) {
    if (skipMp4 && row.ext === 'mp4') continue;
    if (isSupported(row.mimeType)) return row;
  }
  return NO_TYPE;
}

// True when a started recorder's reported type says it writes H.264.
export function writesH264(mimeType) {
  return /(avc1|avc3|h264)/i.test(String(mimeType ?? ''));
}

// Video bit rate in bits per second: the configured kbps within 500..16000,
// or by the configured width when no rate is set.
export function recorderBitrate(width, kbps) {
  if (kbps > 0) return Math.min(16000, Math.max(500, kbps)) * 1000;
  if (width >= 1920) return 6000000;
  if (width >= 1280) return 3000000;
  return 1500000;
}

export function canvasSize(videoWidth, videoHeight, width) {
  return {
    width: videoWidth || width,
    height: videoHeight || Math.round((width * 9) / 16),
  };
}

function stopTracks(stream) {
  if (stream) for (const track of stream.getTracks()) track.stop();
}

// Calls draw() for every new camera frame when the engine can say when one
// arrives, otherwise on every animation frame. Returns the function that ends it.
function startFrameLoop(video, draw) {
  let running = true;
  if (typeof video.requestVideoFrameCallback === 'function') {
    let id = 0;
    const onFrame = () => {
      if (!running) return;
      draw();
      id = video.requestVideoFrameCallback(onFrame);
    };
    draw();
    id = video.requestVideoFrameCallback(onFrame);
    return () => {
      running = false;
      video.cancelVideoFrameCallback?.(id);
    };
  }
  let id = 0;
  const onFrame = () => {
    if (!running) return;
    draw();
    id = requestAnimationFrame(onFrame);
  };
  id = requestAnimationFrame(onFrame);
  return () => {
    running = false;
    cancelAnimationFrame(id);
  };
}

// Without a sink from the caller the pieces stay in memory until the stop.
function collectPieces() {
  const pieces = [];
  return {
    push: (piece) => pieces.push(piece),
    blob: (mimeType) => new Blob(pieces, { type: mimeType }),
  };
}

function makeRecorder(stream, type, bitsPerSecond) {
  const options = { videoBitsPerSecond: bitsPerSecond };
  if (type.mimeType) options.mimeType = type.mimeType;
  return new MediaRecorder(stream, options);
}

// The canvas path: the camera picture and the caption painted onto `canvas`
// on every new camera frame, from a video element that is not placed in the
// page. Resolves with the canvas's stream and the function that ends it all.
async function startCanvasPicture({ camera, canvas, width, orderNo, storeName, stampNote, signal, onCameraFrame }) {
  const player = document.createElement('video');
  const detach = () => { player.srcObject = null; };
  signal.addEventListener('abort', detach); // a start given up ends the waiting play()
  player.muted = true;
  player.playsInline = true;
  player.srcObject = camera;
  try {
    await player.play();
  } catch (err) {
    detach();
    throw err;
  }

  const size = canvasSize(player.videoWidth, player.videoHeight, width);
  canvas.width = size.width;
  canvas.height = size.height;
  const ctx = canvas.getContext('2d');
  const paintStamp = createStampPainter(size.width, size.height, orderNo, storeName, stampNote);
  const stopLoop = startFrameLoop(player, () => {
    onCameraFrame?.(player);
    ctx.drawImage(player, 0, 0, size.width, size.height);
    paintStamp(ctx, new Date());
  });
  const stop = () => {
    stopLoop();
    detach();
  };
  try {
    return { stream: canvas.captureStream(30), size, stop };
  } catch (err) {
    stop();
    throw err;
  }
}

// The frame path: the caption burnt into the camera's own frames, shown on
// the stage through `preview` (a video element) when one is given.
async function startFramePicture({ camera, canvas, preview, orderNo, storeName, stampNote, onCameraFrame }) {
  const captioned = await startCaptionedVideo({
    track: camera.getVideoTracks()[0], canvas, orderNo, storeName, note: stampNote, onCameraFrame,
  });
  const stream = new MediaStream([captioned.track]);
  if (preview) {
    preview.muted = true;
    preview.playsInline = true;
    preview.srcObject = new MediaStream([captioned.previewTrack ?? captioned.track]);
    preview.play?.()?.catch?.(() => {});
  }
  return {
    stream,
    size: captioned.size,
    picture: preview ? 'preview' : 'canvas',
    // The stage goes on showing the last frame: the paused live picture keeps
    // it, and keeps its ended stream until the next recording replaces it.
    // Painting it onto the canvas instead would leave one full-frame bitmap
    // per clip in the web view.
    freeze: preview ? () => preview.pause?.() : captioned.paintLast,
    stop: () => {
      captioned.stop().catch(() => {});
    },
  };
}

// Opens the camera and starts captioning and recording. Every piece the
// recorder delivers goes to the sink `openSink(type)` returns (type: the
// chosen { mimeType, ext }), or stays in memory without one. Resolves with the
// recording handle, whose stop() yields { journal: the sink } or { blob },
// with `ext` and `durationSec`. Rejects when the camera cannot be opened, its
// picture does not play or the recorder cannot be created, having released every
// stream it opened; also when the camera has not delivered its first picture
// within `pictureTimeoutMs`. The handle's `picture` says which stage element
// shows the recording: 'preview' (the video element given as `preview`) or
// 'canvas'. `onCameraFrame`, when given, sees every camera frame as it is
// captioned (a VideoFrame, or the video element showing the camera), without
// keeping it.
export async function startRecording({
  deviceId = '', withAudio = false, width = 1280, bitrateKbps = 0, canvas, preview = null,
  orderNo, storeName = '', stampNote = '', openSink = null, pictureTimeoutMs = FIRST_PICTURE_TIMEOUT_MS,
  onCameraFrame = null,
}) {
  const video = { width: { ideal: width } };
  if (deviceId) video.deviceId = { exact: deviceId };
  const deadline = openingDeadline(pictureTimeoutMs);
  const opening = navigator.mediaDevices.getUserMedia({ video, audio: withAudio });
  let camera;
  try {
    camera = await Promise.race([opening, deadline.expiry]);
  } catch (err) {
    deadline.clear();
    opening.then(stopTracks, () => {}); // a camera that opens after all is closed at once
    throw err;
  }

  let picture = null;
  let starting = null;
  const giveUp = new AbortController();
  try {
    const useFrames = canCaptionFrames() && camera.getVideoTracks().length > 0;
    starting = useFrames
      ? startFramePicture({ camera, canvas, preview, orderNo, storeName, stampNote, onCameraFrame })
      : startCanvasPicture({
        camera, canvas, width, orderNo, storeName, stampNote, signal: giveUp.signal, onCameraFrame,
      });
    picture = await Promise.race([starting, deadline.expiry]);
    deadline.clear();
    const recorded = picture.stream;
    if (withAudio) for (const track of camera.getAudioTracks()) recorded.addTrack(track);

    const bitsPerSecond = recorderBitrate(width, bitrateKbps);
    let type = pickRecorderType();
    let recorder = makeRecorder(recorded, type, bitsPerSecond);
    let startedAt = Date.now();
    recorder.start(1000);
    if (type.ext === 'mp4' && !writesH264(recorder.mimeType)) {
      // An MP4 without H.264 would be filed as-is by the core; record
      // Matroska or WebM instead, which the core files as MP4.
      recorder.stop();
      type = pickRecorderType(engineSupports, { skipMp4: true });
      recorder = makeRecorder(recorded, type, bitsPerSecond);
      startedAt = Date.now();
      recorder.start(1000);
    }
    // The first piece comes a second after the start, so the sink opened
    // now receives every one.
    const sink = openSink ? openSink(type) : collectPieces();
    recorder.ondataavailable = (e) => { if (e.data && e.data.size > 0) sink.push(e.data); };

    const release = () => {
      picture.stop();
      stopTracks(camera);
      stopTracks(recorded);
    };

    let stopping = null;
    return {
      mimeType: type.mimeType,
      ext: type.ext,
      size: picture.size,
      picture: picture.picture ?? 'canvas',
      cameraTrack: camera.getVideoTracks()[0] ?? null, // watched for the camera going away
      // Ends the recording; resolves once the recorder has delivered its last data.
      stop() {
        stopping ??= new Promise((resolve, reject) => {
          // The stage goes on showing the last frame.
          picture.freeze?.();
          recorder.onstop = () => {
            release();
            const durationSec = Math.round((Date.now() - startedAt) / 1000);
            if (openSink) resolve({ journal: sink, ext: type.ext, durationSec });
            else resolve({ blob: sink.blob(type.mimeType || 'video/webm'), ext: type.ext, durationSec });
          };
          recorder.onerror = (e) => {
            release();
            reject(e.error ?? e);
          };
          if (recorder.state === 'inactive') recorder.onstop();
          else recorder.stop();
        });
        return stopping;
      },
      // Ends the recording and releases the camera without keeping the clip.
      abort() {
        recorder.ondataavailable = null;
        if (recorder.state !== 'inactive') recorder.stop();
        release();
        sink.discard?.().catch(() => {});
      },
    };
  } catch (err) {
    deadline.clear();
    giveUp.abort();
    // A picture that starts after the start was given up is ended at once.
    if (!picture) starting?.then((late) => { late.stop(); stopTracks(late.stream); }, () => {});
    picture?.stop();
    stopTracks(camera);
    stopTracks(picture?.stream);
    if (preview) preview.srcObject = null;
    throw err;
  }
}
