import { describe, expect, it, vi } from 'vitest';
import { renderHook } from '@testing-library/react';
import { useCameraScan } from '../../src/record/useCameraScan.js';

function fakeReader() {
  const r = { controls: { stop: vi.fn() } };
  r.decodeFromVideoDevice = vi.fn((deviceId, video, callback) => {
    r.emit = (text) => callback({ getText: () => text });
    return new Promise((resolve, reject) => { r.finishStart = () => resolve(r.controls); r.failStart = reject; });
  });
  return r;
}

describe('useCameraScan', () => {
  const video = { current: { tagName: 'VIDEO' } };

  it('uses the default camera for an empty device id and stops the reader when disabled', async () => {
    const r = fakeReader();
    const onCode = vi.fn();
    const { rerender } = renderHook(({ on }) => useCameraScan(on, '', video, onCode, 2500, () => r), { initialProps: { on: true } });
    expect(r.decodeFromVideoDevice.mock.calls[0].slice(0, 2)).toEqual([undefined, video.current]);
    r.finishStart();
    await Promise.resolve();
    r.emit(' SO-1 ');
    expect(onCode).toHaveBeenCalledWith(' SO-1 '); // passed as read
    rerender({ on: false });
    expect(r.controls.stop).toHaveBeenCalledTimes(1);
    r.emit('SO-2'); // a late result is ignored
    expect(onCode).toHaveBeenCalledTimes(1);
  });

  it('stops a start that completes after the scan was switched off', async () => {
    const r = fakeReader();
    const { unmount } = renderHook(() => useCameraScan(true, 'cam', video, () => {}, 2500, () => r));
    unmount();
    expect(r.controls.stop).not.toHaveBeenCalled();
    r.finishStart();
    await new Promise((res) => setTimeout(res, 0));
    expect(r.controls.stop).toHaveBeenCalledTimes(1);
  });

  it('writes a failed camera start to the console only', async () => {
    const r = fakeReader();
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    renderHook(() => useCameraScan(true, 'cam', video, () => {}, 2500, () => r));
    const err = new Error('busy');
    r.failStart(err);
    await new Promise((res) => setTimeout(res, 0));
    expect(log).toHaveBeenCalledWith('camera scan error:', err);
    log.mockRestore();
  });
});
