// The camera scan hook with a fake reader and fake cameras: which camera is
// open when, which codes are delivered idle and during a hands-free
// recording, and the reader's status.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { HANDOVER_MIN_AGE_MS, useCameraScan } from '../../src/record/useCameraScan.js';

const code = (text, x = 640, y = 360) => ({
  text, format: 'QRCode', corners: [[x - 30, y - 30], [x + 30, y - 30], [x + 30, y + 30], [x - 30, y + 30]],
});
const frame = (...codes) => ({ width: 1280, height: 720, codes });

let readers;
function fakeReader({ onResult, onStatus }) {
  const r = { offered: [], closed: false, onStatus };
  r.offer = vi.fn((source) => { r.offered.push(source); return true; });
  r.wantsFrame = () => true;
  r.close = () => { r.closed = true; };
  r.read = (f) => act(() => onResult(f));
  readers.push(r);
  onStatus('ready');
  return r;
}

let opened;
function fakeTrack() {
  return { stop: vi.fn() };
}
beforeEach(() => {
  readers = [];
  opened = [];
  navigator.mediaDevices = {
    getUserMedia: vi.fn(async (constraints) => {
      const track = fakeTrack();
      const stream = { constraints, track, getTracks: () => [track] };
      opened.push(stream);
      return stream;
    }),
  };
});
afterEach(() => {
  delete navigator.mediaDevices;
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

function renderScan(props) {
  const onCode = vi.fn();
  const base = { active: true, phase: 'idle', onCode, createReader: fakeReader, handOverAfterMs: 0 };
  const hook = renderHook((p) => useCameraScan({ ...base, ...p }), { initialProps: props });
  return { ...hook, onCode, rerender: (p) => hook.rerender({ ...props, ...p }) };
}

describe('idle scan', () => {
  it('opens the scan camera, delivers the chosen code once per 2500 ms, and closes the camera on a recording', async () => {
    const { result, rerender, onCode } = renderScan({ deviceId: 'scan-cam', pattern: '^SO-' });
    await settle();
    expect(opened).toHaveLength(1);
    expect(opened[0].constraints).toEqual({ video: { deviceId: { exact: 'scan-cam' } } });
    expect(result.current.status).toBe('ready');
    const r = readers[0];
    r.read(frame(code('8850000000001'), code('SO-1', 100, 100)));
    r.read(frame(code('SO-1', 100, 100)));
    expect(onCode.mock.calls).toEqual([['SO-1']]); // the match, not the nearer product code; repeated: held back
    r.read(frame(code('X1', 100, 100), code('X2')));
    expect(onCode.mock.calls.at(-1)).toEqual(['X2']); // all fail: one of them, for one warning

    rerender({ phase: 'recording', currentOrder: 'SO-1' });
    await settle();
    expect(opened[0].track.stop).toHaveBeenCalled();
    expect(result.current.tapFrame).toBeNull(); // hands-free is off
    r.read(frame(code('SO-2')));
    r.read(frame(code('SO-2')));
    expect(onCode).toHaveBeenCalledTimes(2);
  });

  it('uses the default camera for an empty device id, and a failed start goes to the console only', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const err = new Error('busy');
    navigator.mediaDevices.getUserMedia = vi.fn(async () => { throw err; });
    renderScan({ deviceId: '' });
    await settle();
    expect(navigator.mediaDevices.getUserMedia).toHaveBeenCalledWith({ video: true });
    expect(log).toHaveBeenCalledWith('camera scan error:', err);
    log.mockRestore();
  });

  it('closes a camera that opens after the scan was switched off, and the reader with camera mode', async () => {
    let finish;
    navigator.mediaDevices.getUserMedia = vi.fn(() => new Promise((resolve) => { finish = resolve; }));
    const { rerender } = renderScan({});
    rerender({ active: false });
    const track = fakeTrack();
    await act(async () => finish({ getTracks: () => [track] }));
    expect(track.stop).toHaveBeenCalled();
    expect(readers[0].closed).toBe(true);
  });

  it('passes the reader\'s status on', async () => {
    const { result } = renderScan({});
    act(() => readers[0].onStatus('failed'));
    expect(result.current.status).toBe('failed');
  });
});

describe('hands-free during a recording', () => {
  const recording = { phase: 'recording', currentOrder: 'SO-1', handsFree: true, pattern: '^SO-' };

  it('with one camera reads the recording\'s frames and hands over on a label read twice in a row', async () => {
    const { result, onCode } = renderScan(recording);
    await settle();
    expect(opened).toHaveLength(0); // the camera is the recording's
    expect(result.current.tapFrame).toBeTypeOf('function');
    const video = { videoWidth: 1280, videoHeight: 720 };
    result.current.tapFrame(video);
    // Only the aiming frame with its margin is read, lightly, ten times a second.
    expect(readers[0].offer).toHaveBeenCalledWith(video, {
      minIntervalMs: 100, release: undefined, quick: true, second: true, size: { width: 1280, height: 720 },
      region: { x: 307, y: 60, width: 666, height: 600 },
    });

    const r = readers[0];
    const seen = [
      frame(code('SO-2')), // once is not enough
      frame(),
      frame(code('8850000000001')), frame(code('8850000000001')), // a product
      frame(code('SO-1')), frame(code('SO-1')), // its own label
      frame(code('SO-3', 100, 360)), frame(code('SO-3', 100, 360)), // outside the aiming frame
    ];
    for (const f of seen) r.read(f);
    expect(onCode).not.toHaveBeenCalled();
    r.read(frame(code('SO-2'), code('SO-1', 700, 400)));
    r.read(frame(code('SO-2')));
    expect(onCode.mock.calls).toEqual([['SO-2']]);
  });

  it('hands over only once the recording has run a second: a label in view at its start waits', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      const { result, rerender, onCode } = renderScan({ ...recording, handOverAfterMs: HANDOVER_MIN_AGE_MS });
      await settle();
      result.current.tapFrame({ videoWidth: 1280, videoHeight: 720 });
      const r = readers[0];
      for (let i = 0; i < 4; i++) r.read(frame(code('SO-2')));
      vi.advanceTimersByTime(HANDOVER_MIN_AGE_MS - 1);
      r.read(frame(code('SO-2')));
      expect(onCode).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      r.read(frame(code('SO-2')));
      r.read(frame(code('SO-2')));
      expect(onCode.mock.calls).toEqual([['SO-2']]);
      // The next order's recording starts its own second.
      rerender({ currentOrder: 'SO-2' });
      r.read(frame(code('SO-3')));
      r.read(frame(code('SO-3')));
      expect(onCode.mock.calls).toEqual([['SO-2']]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps a separate scan camera open and never hands back to an order recorded before', async () => {
    const { result, rerender, onCode } = renderScan({ ...recording, deviceId: 'scan-cam', recordDeviceId: 'rec-cam' });
    await settle();
    expect(opened).toHaveLength(1);
    expect(result.current.tapFrame).toBeNull();
    rerender({ currentOrder: 'SO-2' });
    await settle();
    expect(opened[0].track.stop).not.toHaveBeenCalled();
    const r = readers[0];
    r.read(frame(code('SO-1')));
    r.read(frame(code('SO-1')));
    expect(onCode).not.toHaveBeenCalled();
  });

  it('reads nothing while saving', async () => {
    const { onCode } = renderScan({ ...recording, phase: 'saving' });
    readers[0].read(frame(code('SO-2')));
    readers[0].read(frame(code('SO-2')));
    expect(onCode).not.toHaveBeenCalled();
  });
});
