// The page's side of the barcode reader (barcode.worker.js): hands it one
// frame at a time, a camera's VideoFrame as it is or else an ImageBitmap
// transferred to its thread, and passes on what it reads. The caller offers frames as they come; a frame is taken
// only when the reader is free, so it is always the newest one, and at most
// one is on its way. A reader that cannot start, dies or hangs is replaced,
// after a pause that grows with each failure in a row.

export const RESTART_DELAYS_MS = [500, 1000, 2000, 5000, 10000];
export const READ_TIMEOUT_MS = 15000;

const isVideoFrame = (source) => typeof VideoFrame === 'function' && source instanceof VideoFrame;

export function createBarcodeWorker() {
  return new Worker(new URL('./barcode.worker.js', import.meta.url), { type: 'module' });
}

// onResult({ width, height, codes }) for every frame read; onStatus(status)
// when it changes: 'starting', 'ready' or 'failed'.
export function createBarcodeReader({
  onResult, onStatus = () => {}, createWorker = createBarcodeWorker,
  restartDelays = RESTART_DELAYS_MS, readTimeoutMs = READ_TIMEOUT_MS,
} = {}) {
  let worker = null;
  let status = '';
  let failures = 0;
  let restartTimer = 0;
  let inFlight = null; // { id, timer } of the frame being read
  let grabbing = false; // a frame is being turned into a bitmap
  let nextId = 1;
  let closed = false;
  let lastTaken = -Infinity;
  let lastReadMs = 0; // how long the reader took for the last frame

  const setStatus = (next) => {
    if (next === status) return;
    status = next;
    onStatus(next);
  };

  const clearInFlight = () => {
    if (inFlight) clearTimeout(inFlight.timer);
    inFlight = null;
  };

  function fail() {
    if (closed) return;
    clearInFlight();
    worker?.terminate();
    worker = null;
    setStatus('failed');
    const delay = restartDelays[Math.min(failures, restartDelays.length - 1)];
    failures += 1;
    clearTimeout(restartTimer);
    restartTimer = setTimeout(launch, delay);
  }

  function launch() {
    if (closed) return;
    setStatus('starting');
    let current;
    try {
      current = createWorker();
    } catch {
      fail();
      return;
    }
    worker = current;
    current.onmessage = ({ data }) => {
      if (current !== worker) return;
      if (data?.type === 'ready') {
        failures = 0;
        setStatus('ready');
      } else if (data?.type === 'failed') {
        fail();
      } else if (data?.type === 'result' && inFlight && data.id === inFlight.id) {
        clearInFlight();
        lastReadMs = Number(data.ms) || 0;
        onResult({ width: data.width, height: data.height, codes: data.codes ?? [] });
      }
    };
    current.onerror = (event) => {
      event?.preventDefault?.();
      if (current === worker) fail();
    };
    current.onmessageerror = () => { if (current === worker) fail(); };
  }

  launch();

  return {
    status: () => status,
    // True when a frame offered now would be read: the reader is up, no
    // frame is on its way, and at least `minIntervalMs` have passed since
    // the last one was taken. With an interval, the reader also rests at
    // least as long as it worked on the last frame, so it never takes more
    // than half a core from a recording.
    wantsFrame(minIntervalMs = 0, now = performance.now()) {
      const interval = minIntervalMs > 0 ? Math.max(minIntervalMs, 2 * lastReadMs) : 0;
      return !closed && status === 'ready' && !inFlight && !grabbing && now - lastTaken >= interval;
    },
    // Reads `source` (anything createImageBitmap takes) when wantsFrame();
    // answers whether it was taken. Options: `minIntervalMs` (above);
    // `release`, called once the source is no longer needed (only for a
    // source that was taken); `region` ({ x, y, width, height } of the
    // source's `size` { width, height }), the only part read, with the codes'
    // corners still in pixels of the whole picture; `quick`, a lighter read
    // that leaves the processor to a running recording; `second`, the second
    // reader (ZBar) reads the frame too when the first finds no order.
    offer(source, {
      minIntervalMs = 0, release = null, region = null, size = null, quick = false, second = false,
    } = {}) {
      const now = performance.now();
      if (!this.wantsFrame(minIntervalMs, now)) return false;
      lastTaken = now;
      const target = worker;
      const offset = region ? { x: region.x, y: region.y } : { x: 0, y: 0 };
      if (isVideoFrame(source)) {
        // A camera frame goes over as it is: the reader's thread gets its own
        // reference to the same picture and takes the pixels itself.
        const id = nextId++;
        inFlight = { id, timer: setTimeout(fail, readTimeoutMs) };
        try {
          target.postMessage({ type: 'read', id, videoFrame: source, region, offset, frame: size, quick, second });
        } catch {
          fail();
        }
        release?.();
        return true;
      }
      grabbing = true;
      let bitmapReady;
      try {
        bitmapReady = region
          ? createImageBitmap(source, region.x, region.y, region.width, region.height)
          : createImageBitmap(source);
      } catch {
        grabbing = false;
        return false;
      }
      if (release) bitmapReady.then(release, release);
      bitmapReady.then(
        (bitmap) => {
          grabbing = false;
          if (closed || target !== worker || status !== 'ready') {
            bitmap.close();
            return;
          }
          const id = nextId++;
          inFlight = { id, timer: setTimeout(fail, readTimeoutMs) };
          try {
            const frame = size ?? { width: bitmap.width, height: bitmap.height };
            target.postMessage({ type: 'read', id, bitmap, offset, frame, quick, second }, [bitmap]);
          } catch {
            bitmap.close();
            fail();
          }
        },
        () => { grabbing = false; }, // a frame that cannot be taken (not decoded yet): the next one will
      );
      return true;
    },
    close() {
      closed = true;
      clearTimeout(restartTimer);
      clearInFlight();
      worker?.terminate();
      worker = null;
    },
  };
}
