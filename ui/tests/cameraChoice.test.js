// Cameras chosen in Settings, remembered by label and position, and mapped to
// the ids the web view gives them after a restart.
import { describe, expect, it } from 'vitest';
import {
  CAMERA_MEMORY_KEY, cameraIdentity, findCamera, mapCameraChoice, rememberCameraChoice, repairCameraChoice,
} from '../src/settings/cameraChoice.js';
import { DEFAULT_SETTINGS } from '../src/settings.js';

// A web view's media devices in one page load: ids carry the run's prefix,
// and labels are empty until a camera has been opened (unless `granted`).
function fakeMedia(run, labels, { granted = false, openFails = false } = {}) {
  let opened = granted;
  const media = {
    opens: 0,
    async enumerateDevices() {
      return [
        { kind: 'audioinput', deviceId: `${run}-mic`, label: opened ? 'Mic' : '' },
        ...labels.map((label, i) => ({ kind: 'videoinput', deviceId: `${run}-cam${i}`, label: opened ? label : '' })),
      ];
    },
    async getUserMedia() {
      media.opens += 1;
      if (openFails) throw new DOMException('denied', 'NotAllowedError');
      opened = true;
      return { getTracks: () => [{ stop() {} }] };
    },
  };
  return media;
}

const chosen = (cameraDeviceId, scanCameraDeviceId = '') => ({ ...DEFAULT_SETTINGS, cameraDeviceId, scanCameraDeviceId });
const memory = () => JSON.parse(window.localStorage.getItem(CAMERA_MEMORY_KEY));

describe('identity', () => {
  const cams = [
    { deviceId: 'a', label: 'HD Webcam' }, { deviceId: 'b', label: 'Doc Cam' }, { deviceId: 'c', label: 'HD Webcam' },
  ];
  it.each([
    ['a', { label: 'HD Webcam', nth: 0 }],
    ['c', { label: 'HD Webcam', nth: 1 }],
    ['b', { label: 'Doc Cam', nth: 0 }],
    ['x', null],
  ])('%s is %j', (id, identity) => expect(cameraIdentity(cams, id)).toEqual(identity));

  it('a camera without a label has no identity', () =>
    expect(cameraIdentity([{ deviceId: 'a', label: '' }], 'a')).toBeNull());

  it.each([
    [{ label: 'HD Webcam', nth: 1 }, 'c'],
    [{ label: 'HD Webcam', nth: 2 }, null],
    [{ label: 'Gone', nth: 0 }, null],
    [null, null],
    [{ nth: 0 }, null],
  ])('%j is found as %j', (identity, id) => expect(findCamera(cams, identity)?.deviceId ?? null).toBe(id));
});

describe('after a restart', () => {
  it('maps both chosen cameras, twins by position, and keeps the memory under the new ids', async () => {
    const labels = ['HD Webcam', 'HD Webcam', 'Doc Cam'];
    await rememberCameraChoice(chosen('r1-cam1', 'r1-cam2'), fakeMedia('r1', labels, { granted: true }));
    expect(memory()).toEqual({ 'r1-cam1': { label: 'HD Webcam', nth: 1 }, 'r1-cam2': { label: 'Doc Cam', nth: 0 } });

    const media = fakeMedia('r2', labels);
    const mapped = await mapCameraChoice(chosen('r1-cam1', 'r1-cam2'), media);
    expect(mapped).toEqual(chosen('r2-cam1', 'r2-cam2'));
    expect(media.opens).toBe(1); // labels came with one opening
    expect(memory()).toEqual({ 'r2-cam1': { label: 'HD Webcam', nth: 1 }, 'r2-cam2': { label: 'Doc Cam', nth: 0 } });

    // The next start maps from the new ids.
    expect(await mapCameraChoice(mapped, fakeMedia('r3', labels))).toEqual(chosen('r3-cam1', 'r3-cam2'));
  });

  it.each([
    ['ids still valid in this page', chosen('r1-cam0'), fakeMedia('r1', ['Cam'], { granted: true }), 0],
    ['nothing chosen', chosen(''), fakeMedia('r2', ['Cam']), 0],
    ['the camera is gone', chosen('r1-cam0'), fakeMedia('r2', ['Other']), 1],
    ['the camera cannot be opened for its label', chosen('r1-cam0'), fakeMedia('r2', ['Cam'], { openFails: true }), 1],
    ['no device list at all', chosen('r1-cam0'), undefined, 0],
  ])('nothing is mapped when %s', async (_, settings, media, opens) => {
    await rememberCameraChoice(chosen('r1-cam0'), fakeMedia('r1', ['Cam'], { granted: true }));
    expect(await mapCameraChoice(settings, media)).toBeNull();
    expect(media?.opens ?? 0).toBe(opens);
    expect(memory()).toEqual({ 'r1-cam0': { label: 'Cam', nth: 0 } });
  });

  it('an id never remembered is left alone, without opening a camera', async () => {
    const media = fakeMedia('r2', ['Cam']);
    expect(await mapCameraChoice(chosen('old-id'), media)).toBeNull();
    expect(media.opens).toBe(0);
  });

  it('a save that fails leaves the settings as they were', async () => {
    await rememberCameraChoice(chosen('r1-cam0'), fakeMedia('r1', ['Cam'], { granted: true }));
    const saved = [];
    const ok = await repairCameraChoice(chosen('r1-cam0'), async (s) => { saved.push(s); }, fakeMedia('r2', ['Cam']));
    expect(ok).toEqual(chosen('r2-cam0'));
    expect(saved).toEqual([chosen('r2-cam0')]);
    await rememberCameraChoice(chosen('r1-cam0'), fakeMedia('r1', ['Cam'], { granted: true }));
    const failed = await repairCameraChoice(chosen('r1-cam0'), async () => { throw 'disk full'; }, fakeMedia('r3', ['Cam']));
    expect(failed).toBeNull();
  });

  it('a malformed memory maps nothing', async () => {
    window.localStorage.setItem(CAMERA_MEMORY_KEY, 'not json');
    expect(await mapCameraChoice(chosen('r1-cam0'), fakeMedia('r2', ['Cam']))).toBeNull();
  });
});
