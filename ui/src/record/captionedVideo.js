// The camera's video with the caption burnt into each of its frames, as a
// new video track for the recorder, built from the engine's frame streams
// (MediaStreamTrackProcessor in, MediaStreamTrackGenerator out). Every camera
// frame is handled once, when it arrives: its pixels are copied, the caption
// is blended into them in the frame's own format and a new frame goes out.
// Frames in a format the blend does not know are painted onto the canvas
// with the caption instead, and that canvas becomes the frame.
import { BURNABLE_FORMATS, rgbOverlay, yuvConversion, yuvOverlay } from './captionBurner.js';
import { createStampPainter, drawStamp, secondLineText, stampRegions } from './stamp.js';

export function canCaptionFrames() {
  return typeof MediaStreamTrackProcessor === 'function'
    && typeof MediaStreamTrackGenerator === 'function'
    && typeof VideoFrame === 'function';
}

// Passes at most `maxFps` frames per second by their timestamps (in
// microseconds): a frame a quarter of a period early still passes, so a
// camera at the limit with some jitter keeps all of its frames. A timestamp
// earlier than the last one passed (a restarted camera) starts afresh.
export function createFrameRateGate(maxFps) {
  const period = 1e6 / maxFps;
  let due = null;
  let last = null;
  return (timestamp) => {
    if (last !== null && timestamp >= last && timestamp + period / 4 < due) return false;
    due = last === null || timestamp < last || timestamp - due > period ? timestamp + period : due + period;
    last = timestamp;
    return true;
  };
}

// The caption of one recording, as overlays ready to burn: drawn again, and
// its overlays rebuilt, when the clock's second or the frame size changes.
// `overlayFor.release()` gives back its drawing layer at once: a full-frame
// canvas would otherwise wait for a garbage collection, one per clip over a
// whole shift.
function createCaption(orderNo, storeName, note) {
  const hasSecondLine = secondLineText(storeName, note) !== '';
  let layer = null;
  let key = '';
  let regions = null;
  const overlays = new Map();

  function overlayFor(W, H, kind, colorSpace, now) {
    const second = Math.floor(now.getTime() / 1000);
    const nextKey = `${W}x${H}@${second}`;
    if (nextKey !== key) {
      key = nextKey;
      if (!layer || layer.width !== W || layer.height !== H) {
        layer = document.createElement('canvas');
        layer.width = W;
        layer.height = H;
      }
      const ctx = layer.getContext('2d', { willReadFrequently: true });
      ctx.clearRect(0, 0, W, H);
      drawStamp(ctx, W, H, orderNo, storeName, note, now);
      regions = stampRegions(W, H, hasSecondLine).map((r) => ({ ...r, data: ctx.getImageData(r.x, r.y, r.w, r.h).data }));
      overlays.clear();
    }
    const conversion = kind === 'yuv' ? yuvConversion(colorSpace) : null;
    const overlayKey = conversion ? `yuv ${conversion.kr} ${conversion.kb} ${conversion.fullRange}` : 'rgb';
    let overlay = overlays.get(overlayKey);
    if (!overlay) {
      overlay = conversion ? yuvOverlay(regions, conversion) : rgbOverlay(regions);
      overlays.set(overlayKey, overlay);
    }
    return overlay;
  }
  overlayFor.release = () => {
    if (layer) layer.width = layer.height = 0;
    layer = null;
    regions = null;
    overlays.clear();
    key = '';
  };
  return overlayFor;
}

function frameInit(frame, extra) {
  const init = { timestamp: frame.timestamp, ...extra };
  if (frame.duration !== null && frame.duration !== undefined) init.duration = frame.duration;
  return init;
}

// The stage shows the recording at this rate, the recorder gets every frame:
// under a software renderer each frame shown costs a redraw of the window,
// which at the camera's rate cost more than captioning and encoding together.
export const PREVIEW_FPS = 15;

// Starts captioning `track` (the camera's video track). Waits for the first
// frame, sizes `canvas` to it, and resolves with { track, previewTrack, size,
// paintLast, stop }: the captioned track, the same at `previewFps` for the
// stage, the picture size, a function that paints the last captioned frame
// onto the canvas, and one that ends it all. Rejects
// when the camera delivers no frame, having released what it opened.
// `onCameraFrame`, when given, sees every camera frame before its caption
// (it must not keep the frame: it is closed afterwards).
export async function startCaptionedVideo({
  track, canvas, orderNo, storeName = '', note = '', maxFps = 30, previewFps = PREVIEW_FPS, onCameraFrame = null,
}) {
  const processor = new MediaStreamTrackProcessor({ track });
  const generator = new MediaStreamTrackGenerator({ kind: 'video' });
  const reader = processor.readable.getReader();
  const writer = generator.writable.getWriter();
  // The stage's own track: the same captioned frames, fewer of them.
  const previewGenerator = new MediaStreamTrackGenerator({ kind: 'video' });
  const previewWriter = previewGenerator.writable.getWriter();
  const release = () => {
    reader.cancel().catch(() => {});
    writer.close().catch(() => {});
    generator.stop();
    previewWriter.close().catch(() => {});
    previewGenerator.stop();
  };

  let first;
  try {
    first = await reader.read();
    if (first.done) throw new Error('the camera delivered no picture');
  } catch (err) {
    release();
    throw err;
  }
  const size = { width: first.value.displayWidth, height: first.value.displayHeight };
  canvas.width = size.width;
  canvas.height = size.height;

  const overlayFor = createCaption(orderNo, storeName, note);
  const gate = createFrameRateGate(maxFps);
  const previewGate = createFrameRateGate(previewFps);
  // A frame for the stage shares the recorded one's pixels; one waiting is
  // enough (the stage skips a frame rather than fall behind).
  const showOnStage = (out) => {
    if (!previewGate(out.timestamp) || previewWriter.desiredSize <= 0) return;
    const shown = out.clone();
    previewWriter.write(shown).catch(() => {}).finally(() => shown.close());
  };
  let ctx = null;
  let paintStamp = null;
  let buffer = null;
  let last = null; // a reference to the last frame sent, for paintLast
  let running = true;

  // The caption painted over the frame on the canvas, which becomes the frame.
  const viaCanvas = (frame, now) => {
    ctx ??= canvas.getContext('2d');
    paintStamp ??= createStampPainter(size.width, size.height, orderNo, storeName, note);
    ctx.drawImage(frame, 0, 0, size.width, size.height);
    paintStamp(ctx, now);
    return new VideoFrame(canvas, frameInit(frame, {}));
  };

  const captioned = async (frame) => {
    const now = new Date();
    const format = BURNABLE_FORMATS[frame.format];
    if (!format) return viaCanvas(frame, now);
    const { width: W, height: H } = frame.visibleRect;
    const bytes = frame.allocationSize();
    if (!buffer || buffer.length !== bytes) buffer = new Uint8Array(bytes);
    const layout = await frame.copyTo(buffer);
    format.burn(buffer, layout, overlayFor(W, H, format.kind, frame.colorSpace, now));
    const extra = {
      format: frame.format, codedWidth: W, codedHeight: H, layout,
      displayWidth: frame.displayWidth, displayHeight: frame.displayHeight,
    };
    const colorSpace = frame.colorSpace?.toJSON?.();
    if (colorSpace) extra.colorSpace = colorSpace;
    return new VideoFrame(buffer, frameInit(frame, extra));
  };

  const loop = (async () => {
    let frame = first.value;
    while (frame) {
      try {
        if (running && gate(frame.timestamp)) {
          onCameraFrame?.(frame);
          const out = await captioned(frame);
          last?.close();
          last = out.clone();
          showOnStage(out);
          try {
            await writer.write(out);
          } finally {
            out.close(); // the track has its own reference once written
          }
        }
      } catch {
        // A frame that cannot be captioned or sent is left out; the next may be.
      } finally {
        frame.close();
      }
      if (!running) break;
      const next = await reader.read().catch(() => ({ done: true }));
      frame = next.done ? null : next.value;
    }
  })();

  return {
    track: generator,
    previewTrack: previewGenerator,
    size,
    paintLast() {
      if (!last) return;
      try {
        ctx ??= canvas.getContext('2d');
        ctx.drawImage(last, 0, 0, size.width, size.height);
      } catch {
        // the stage keeps whatever it showed
      }
    },
    async stop() {
      if (!running) return;
      running = false;
      release();
      await loop;
      last?.close();
      last = null;
      overlayFor.release();
      buffer = null;
    },
  };
}
