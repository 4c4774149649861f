// Watches the recording camera's picture for what makes a clip worthless as
// evidence while it still looks recorded: a picture that is (nearly) black
// (a covered lens, a dead sensor, a track the engine blanks) and one that
// stands still (a stalled camera whose last frame stays on the stage while
// the caption's clock ticks on), whether the frames stop coming or keep
// repeating the same picture. Cheap by design: a few times a second one
// camera frame is drawn down to a tiny sample and read back; nothing else
// runs per frame.

// A fault is reported once it has lasted this long.
export const PICTURE_FAULT_AFTER_MS = 2000;
// How often a camera frame is sampled, and how often the watch looks at the
// clock for frames that have stopped coming.
export const SAMPLE_INTERVAL_MS = 250;
export const SAMPLE_WIDTH = 32;
export const SAMPLE_HEIGHT = 18;
// A picture counts as black when nearly all of it is darker than this
// (luma 0..255): a dim room still has brighter parts, a covered lens none.
export const DARK_LUMA = 40;
const BRIGHT_SHARE_ALLOWED = 0.02;
// Two samples are the same picture when no pixel's luma differs by more
// than this: a live camera's own grain always moves some of them further.
export const STILL_LUMA_STEP = 1;

// The luma of each pixel of an RGBA sample.
export function sampleLuma(rgba) {
  const luma = new Uint8Array(rgba.length >> 2);
  for (let i = 0, p = 0; p < luma.length; i += 4, p += 1) {
    luma[p] = (rgba[i] * 77 + rgba[i + 1] * 150 + rgba[i + 2] * 29) >> 8;
  }
  return luma;
}

export function isDark(luma) {
  let bright = 0;
  for (const y of luma) if (y >= DARK_LUMA) bright += 1;
  return bright <= luma.length * BRIGHT_SHARE_ALLOWED;
}

export function isSamePicture(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (Math.abs(a[i] - b[i]) > STILL_LUMA_STEP) return false;
  return true;
}

// Draws a camera frame (a VideoFrame or a video element) down to the sample
// size and reads it back; null when the frame cannot be drawn.
export function createFrameSampler(width = SAMPLE_WIDTH, height = SAMPLE_HEIGHT) {
  let ctx = null;
  return (frame) => {
    try {
      if (!ctx) {
        const canvas = typeof OffscreenCanvas === 'function'
          ? new OffscreenCanvas(width, height)
          : Object.assign(document.createElement('canvas'), { width, height });
        ctx = canvas.getContext('2d', { willReadFrequently: true });
      }
      ctx.drawImage(frame, 0, 0, width, height);
      return ctx.getImageData(0, 0, width, height).data;
    } catch {
      return null;
    }
  };
}

// The watch of one recording. `onChange(fault)` hears each change of the
// fault: 'dark', 'frozen' or null once the picture is back. `now` gives
// milliseconds; `sample` turns a frame into RGBA bytes (or null).
// see(frame): a new camera frame; check(): looks at the clock (the caller's
// timer, see startTimer); faultMs(): how long the picture was at fault so
// far, the fault under way included.
export function createPictureWatch({
  onChange = () => {}, now = () => performance.now(), sample = createFrameSampler(),
} = {}) {
  let lastFrameAt = now();
  let lastSampleAt = -Infinity;
  let previous = null;
  let darkSince = null; // the first dark sample of the dark run under way
  let stillSince = null; // the first sample of the unchanged run under way
  let fault = null;
  let faultSince = 0;
  let pastMs = 0;
  let timer = null;

  // The fault as the samples and the clock show it at `t`, and since when.
  function faultAt(t) {
    if (t - lastFrameAt > PICTURE_FAULT_AFTER_MS) return ['frozen', lastFrameAt];
    if (darkSince !== null && t - darkSince > PICTURE_FAULT_AFTER_MS) return ['dark', darkSince];
    if (stillSince !== null && t - stillSince > PICTURE_FAULT_AFTER_MS) return ['frozen', stillSince];
    return [null, t];
  }

  function check() {
    const t = now();
    const [next, since] = faultAt(t);
    if (next === fault) return fault;
    if (fault) pastMs += t - faultSince;
    // A fault counts from when the picture went wrong, not from the report.
    if (next && !fault) faultSince = since;
    else if (next) faultSince = t;
    fault = next;
    onChange(fault);
    return fault;
  }

  // One sampled picture (RGBA bytes) at the current time.
  function look(rgba) {
    const t = now();
    const luma = sampleLuma(rgba);
    darkSince = isDark(luma) ? (darkSince ?? t) : null;
    if (!isSamePicture(luma, previous)) stillSince = null;
    else stillSince ??= lastSampleAt;
    previous = luma;
    lastSampleAt = t;
    check();
  }

  return {
    see(frame) {
      const t = now();
      lastFrameAt = t;
      if (fault === 'frozen') check(); // frames again: the stall ends now
      if (t - lastSampleAt < SAMPLE_INTERVAL_MS) return;
      const rgba = sample(frame);
      if (rgba) look(rgba);
      else lastSampleAt = t;
    },
    look,
    check,
    get fault() { return fault; },
    faultMs() {
      return pastMs + (fault ? now() - faultSince : 0);
    },
    startTimer(ms = SAMPLE_INTERVAL_MS) {
      timer ??= setInterval(check, ms);
    },
    stop() {
      clearInterval(timer);
      timer = null;
    },
  };
}
