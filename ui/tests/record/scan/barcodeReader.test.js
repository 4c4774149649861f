// The page's side of the barcode reader with a fake worker: one frame in
// flight, the newest taken when free, results passed on, and a reader that
// fails, dies or hangs started again.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBarcodeReader } from '../../../src/record/scan/barcodeReader.js';

class FakeWorker {
  constructor() {
    this.sent = [];
    this.terminated = false;
  }
  postMessage(message, transfer) {
    this.sent.push({ message, transfer });
  }
  terminate() {
    this.terminated = true;
  }
  answer(data) {
    this.onmessage({ data });
  }
}

let workers;
let statuses;
let results;
const settle = () => new Promise((r) => setTimeout(r, 0));

function start(options = {}) {
  return createBarcodeReader({
    onResult: (r) => results.push(r),
    onStatus: (s) => statuses.push(s),
    createWorker: () => {
      const w = new FakeWorker();
      workers.push(w);
      return w;
    },
    restartDelays: [10, 20],
    ...options,
  });
}

beforeEach(() => {
  workers = [];
  statuses = [];
  results = [];
  globalThis.createImageBitmap = vi.fn(async (source) => ({ source, close: vi.fn() }));
});
afterEach(() => {
  delete globalThis.createImageBitmap;
  vi.useRealTimers();
});

describe('barcode reader', () => {
  it('takes a frame only when ready and free, transfers it, and passes the codes on', async () => {
    const reader = start();
    expect(statuses).toEqual(['starting']);
    expect(reader.offer('frame-0')).toBe(false); // not ready yet
    workers[0].answer({ type: 'ready' });
    expect(reader.offer('frame-1')).toBe(true);
    expect(reader.offer('frame-2')).toBe(false); // one at a time
    await settle();
    const [{ message, transfer }] = workers[0].sent;
    expect(message.bitmap.source).toBe('frame-1');
    expect(transfer).toEqual([message.bitmap]);
    expect(reader.offer('frame-3')).toBe(false);
    workers[0].answer({ type: 'result', id: message.id, width: 1280, height: 720, codes: [{ text: 'SO-1' }] });
    expect(results).toEqual([{ width: 1280, height: 720, codes: [{ text: 'SO-1' }] }]);
    expect(reader.offer('frame-4')).toBe(true); // the newest frame, once free
    await settle();
    expect(workers[0].sent[1].message.bitmap.source).toBe('frame-4');
    reader.close();
    expect(workers[0].terminated).toBe(true);
  });

  it('keeps frames apart by the interval asked for, and by twice the last read\'s time', async () => {
    vi.useFakeTimers();
    const reader = start();
    workers[0].answer({ type: 'ready' });
    expect(reader.offer('a', { minIntervalMs: 100 })).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    workers[0].answer({ type: 'result', id: workers[0].sent[0].message.id, width: 1, height: 1, codes: [], ms: 80 });
    expect(reader.offer('b', { minIntervalMs: 100 })).toBe(false);
    await vi.advanceTimersByTimeAsync(100);
    expect(reader.wantsFrame(100)).toBe(false); // the last read took 80 ms: rest 160
    await vi.advanceTimersByTimeAsync(60);
    expect(reader.wantsFrame(100)).toBe(true);
    expect(reader.offer('b')).toBe(true); // idle reading takes the next frame at once
    reader.close();
  });

  it('reads only the region asked for, and answers corners in the whole picture', async () => {
    const reader = start();
    workers[0].answer({ type: 'ready' });
    reader.offer('frame', {
      region: { x: 300, y: 100, width: 600, height: 500 }, size: { width: 1280, height: 720 }, quick: true, second: true,
    });
    await settle();
    expect(createImageBitmap).toHaveBeenCalledWith('frame', 300, 100, 600, 500);
    expect(workers[0].sent[0].message).toMatchObject({
      offset: { x: 300, y: 100 }, frame: { width: 1280, height: 720 }, quick: true, second: true,
    });
    reader.close();
  });

  it.each([
    ['cannot start (WebAssembly refused)', (w) => w.answer({ type: 'failed', reason: 'CompileError' })],
    ['dies', (w) => w.onerror({ preventDefault() {} })],
  ])('is started again when it %s, and says so meanwhile', async (_, breakIt) => {
    const reader = start();
    workers[0].answer({ type: 'ready' });
    reader.offer('a');
    await settle();
    breakIt(workers[0]);
    expect(workers[0].terminated).toBe(true);
    expect(statuses.at(-1)).toBe('failed');
    expect(reader.offer('b')).toBe(false);
    await new Promise((r) => setTimeout(r, 30));
    expect(workers).toHaveLength(2);
    workers[1].answer({ type: 'ready' });
    expect(statuses).toEqual(['starting', 'ready', 'failed', 'starting', 'ready']);
    expect(reader.offer('c')).toBe(true);
    reader.close();
  });

  it('gives up on a read that hangs and starts a new reader', async () => {
    vi.useFakeTimers();
    const reader = start({ readTimeoutMs: 1000 });
    workers[0].answer({ type: 'ready' });
    reader.offer('a');
    await vi.advanceTimersByTimeAsync(1000);
    expect(statuses.at(-1)).toBe('failed');
    await vi.advanceTimersByTimeAsync(20);
    expect(workers).toHaveLength(2);
    reader.close();
  });

  it('hands a camera frame over as it is, with no bitmap made on this thread', () => {
    globalThis.VideoFrame = class {};
    try {
      const reader = start();
      workers[0].answer({ type: 'ready' });
      const frame = new VideoFrame();
      const release = vi.fn();
      const region = { x: 300, y: 100, width: 600, height: 500 };
      expect(reader.offer(frame, { region, size: { width: 1280, height: 720 }, release })).toBe(true);
      expect(createImageBitmap).not.toHaveBeenCalled();
      expect(workers[0].sent[0].message).toMatchObject({ videoFrame: frame, region, offset: { x: 300, y: 100 } });
      expect(workers[0].sent[0].transfer).toBeUndefined();
      expect(release).toHaveBeenCalledTimes(1);
      expect(reader.offer(new VideoFrame())).toBe(false); // one in flight
      reader.close();
    } finally {
      delete globalThis.VideoFrame;
    }
  });

  it('releases a frame it took once its bitmap is made', async () => {
    const reader = start();
    workers[0].answer({ type: 'ready' });
    const release = vi.fn();
    expect(reader.offer('a', { release })).toBe(true);
    await settle();
    expect(release).toHaveBeenCalledTimes(1);
    reader.close();
  });
});
