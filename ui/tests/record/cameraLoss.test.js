// The recording camera going away (its track ends, or its device leaves the
// list) and coming back (it opens again after a change of the device list).
import { afterEach, describe, expect, it, vi } from 'vitest';
import { awaitCameraBack, cameraOpenFailureText, watchCameraTrack } from '../../src/record/cameraLoss.js';

function fakeMedia(devices) {
  const media = new EventTarget();
  media.devices = devices;
  media.enumerateDevices = vi.fn(async () => media.devices);
  media.opens = true;
  media.getUserMedia = vi.fn(async () => {
    if (!media.opens) throw new DOMException('Requested device not found', 'NotFoundError');
    return { getTracks: () => [{ stop: vi.fn() }] };
  });
  media.change = () => media.dispatchEvent(new Event('devicechange'));
  return media;
}

function fakeTrack(deviceId = 'cam-1') {
  const track = new EventTarget();
  track.readyState = 'live';
  track.getSettings = () => ({ deviceId });
  return track;
}

const camera = (deviceId) => ({ kind: 'videoinput', deviceId, label: 'USB Camera' });
const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.useRealTimers());

describe('a recording camera that goes away', () => {
  it.each([
    ['its track ends', (track) => track.dispatchEvent(new Event('ended'))],
    ['its device leaves the list', (track, media) => { media.devices = [camera('cam-2')]; media.change(); }],
  ])('is reported once when %s', async (_, goAway) => {
    const media = fakeMedia([camera('cam-1'), camera('cam-2')]);
    const track = fakeTrack();
    const onLost = vi.fn();
    watchCameraTrack(track, onLost, media);
    media.change(); // another camera plugged in: the recording one is still there
    await flush();
    expect(onLost).not.toHaveBeenCalled();
    goAway(track, media);
    await flush();
    track.dispatchEvent(new Event('ended'));
    expect(onLost).toHaveBeenCalledTimes(1);
  });

  it('is not reported after the watch ends (the recording stops its own camera)', async () => {
    const media = fakeMedia([camera('cam-1')]);
    const track = fakeTrack();
    const onLost = vi.fn();
    const end = watchCameraTrack(track, onLost, media);
    end();
    track.readyState = 'ended';
    track.dispatchEvent(new Event('ended'));
    media.devices = [];
    media.change();
    await flush();
    expect(onLost).not.toHaveBeenCalled();
  });
});

describe('a camera that comes back', () => {
  it('is opened at each change of the device list until it opens, then closed and reported once', async () => {
    const media = fakeMedia([]);
    const stop = vi.fn();
    media.getUserMedia = vi.fn(async () => {
      if (!media.opens) throw new DOMException('Requested device not found', 'NotFoundError');
      return { getTracks: () => [{ stop }] };
    });
    media.opens = false;
    const onBack = vi.fn();
    awaitCameraBack(() => ({ deviceId: { exact: 'cam-1' } }), onBack, { media });
    media.change();
    await flush();
    expect(onBack).not.toHaveBeenCalled();
    media.opens = true;
    media.change();
    await flush();
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(stop).toHaveBeenCalledTimes(1);
    expect(media.getUserMedia).toHaveBeenLastCalledWith({ video: { deviceId: { exact: 'cam-1' } } });
    media.change(); // the wait is over
    await flush();
    expect(media.getUserMedia).toHaveBeenCalledTimes(2);
  });
});

describe('a camera that cannot be opened', () => {
  it.each([
    ['NotFoundError', /^เปิดกล้องไม่สำเร็จ: ไม่พบกล้อง — /],
    ['OverconstrainedError', /^เปิดกล้องไม่สำเร็จ: ไม่พบกล้องที่เลือกไว้ — /],
    ['NotReadableError', /^เปิดกล้องไม่สำเร็จ: กล้องไม่ตอบสนองหรือโปรแกรมอื่นใช้อยู่ — /],
    ['NotAllowedError', /^เปิดกล้องไม่สำเร็จ: ไม่ได้รับอนุญาตให้ใช้กล้อง/],
    ['SomethingElse', /^เปิดกล้องไม่สำเร็จ: the engine's own words$/],
  ])('%s', (name, text) => {
    expect(cameraOpenFailureText(new DOMException('x', name), "the engine's own words")).toMatch(text);
  });
});
