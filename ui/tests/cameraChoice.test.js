// Cameras chosen in Settings, kept in the settings by label and position, and
// mapped to the ids the web view gives them after a restart.
import { describe, expect, it } from 'vitest';
import {
  CAMERA_MEMORY_KEY, cameraIdentity, findCamera, mapCameraChoice, repairCameraChoice, withCameraIdentity,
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
// The settings as Settings saves them: the ids with their identities, from
// the device list of run `run` (labels given).
async function saved(run, labels, cameraDeviceId, scanCameraDeviceId = '') {
  const devices = await fakeMedia(run, labels, { granted: true }).enumerateDevices();
  return withCameraIdentity(chosen(cameraDeviceId, scanCameraDeviceId), DEFAULT_SETTINGS,
    devices.filter((d) => d.kind === 'videoinput'));
}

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

describe('identity saved with the choice', () => {
  const cams = [{ deviceId: 'a', label: 'HD Webcam' }, { deviceId: 'b', label: '' }];
  it.each([
    ['a named camera', chosen('a', 'a'), {}, { cameraLabel: 'HD Webcam', cameraLabelIndex: 0, scanCameraLabel: 'HD Webcam' }],
    ['the default camera', chosen(''), {}, { cameraLabel: '', cameraLabelIndex: 0 }],
    ['an unnamed camera chosen anew', chosen('b'), { ...chosen('a'), cameraLabel: 'HD Webcam' }, { cameraLabel: '' }],
    ['an unnamed camera kept from before', chosen('b'), { ...chosen('b'), cameraLabel: 'Doc', cameraLabelIndex: 1 },
      { cameraLabel: 'Doc', cameraLabelIndex: 1 }],
  ])('%s', (_, settings, previous, expected) =>
    expect(withCameraIdentity(settings, previous, cams)).toMatchObject(expected));
});

describe('after a restart', () => {
  it('maps both chosen cameras, twins by position, from the identities in the settings', async () => {
    const labels = ['HD Webcam', 'HD Webcam', 'Doc Cam'];
    const first = await saved('r1', labels, 'r1-cam1', 'r1-cam2');
    expect(first).toMatchObject({ cameraLabel: 'HD Webcam', cameraLabelIndex: 1, scanCameraLabel: 'Doc Cam', scanCameraLabelIndex: 0 });

    const media = fakeMedia('r2', labels);
    const mapped = await mapCameraChoice(first, media);
    expect(mapped).toEqual({ ...first, cameraDeviceId: 'r2-cam1', scanCameraDeviceId: 'r2-cam2' });
    expect(media.opens).toBe(1); // labels came with one opening
    expect(window.localStorage.getItem(CAMERA_MEMORY_KEY)).toBeNull(); // nothing kept by the page itself

    // The next start maps from the new ids.
    expect(await mapCameraChoice(mapped, fakeMedia('r3', labels)))
      .toEqual({ ...first, cameraDeviceId: 'r3-cam1', scanCameraDeviceId: 'r3-cam2' });
  });

  it('maps a choice an older release kept in local storage, and writes its identity into the settings', async () => {
    window.localStorage.setItem(CAMERA_MEMORY_KEY, JSON.stringify({ 'r1-cam0': { label: 'Cam', nth: 0 } }));
    expect(await mapCameraChoice(chosen('r1-cam0'), fakeMedia('r2', ['Cam'])))
      .toEqual({ ...chosen('r2-cam0'), cameraLabel: 'Cam', cameraLabelIndex: 0 });
  });

  it.each([
    ['ids still valid in this page', 'r1', ['Cam'], { granted: true }, 0],
    ['the camera is gone', 'r2', ['Other'], {}, 1],
    ['the camera cannot be opened for its label', 'r2', ['Cam'], { openFails: true }, 1],
  ])('nothing is mapped when %s', async (_, run, labels, options, opens) => {
    const media = fakeMedia(run, labels, options);
    expect(await mapCameraChoice(await saved('r1', ['Cam'], 'r1-cam0'), media)).toBeNull();
    expect(media.opens).toBe(opens);
  });

  it('nothing is mapped when nothing is chosen, or without a device list', async () => {
    const media = fakeMedia('r2', ['Cam']);
    expect(await mapCameraChoice(chosen(''), media)).toBeNull();
    expect(await mapCameraChoice(await saved('r1', ['Cam'], 'r1-cam0'), undefined)).toBeNull();
    expect(media.opens).toBe(0);
  });

  it('an id without an identity is left alone, without opening a camera', async () => {
    const media = fakeMedia('r2', ['Cam']);
    expect(await mapCameraChoice(chosen('old-id'), media)).toBeNull();
    expect(media.opens).toBe(0);
  });

  it('a save that fails leaves the settings as they were', async () => {
    const first = await saved('r1', ['Cam'], 'r1-cam0');
    const sent = [];
    const ok = await repairCameraChoice(first, async (s) => { sent.push(s); }, fakeMedia('r2', ['Cam']));
    expect(ok).toEqual({ ...first, cameraDeviceId: 'r2-cam0' });
    expect(sent).toEqual([ok]);
    const failed = await repairCameraChoice(first, async () => { throw 'disk full'; }, fakeMedia('r3', ['Cam']));
    expect(failed).toBeNull();
  });

  it('a malformed memory of an older release maps nothing', async () => {
    window.localStorage.setItem(CAMERA_MEMORY_KEY, 'not json');
    expect(await mapCameraChoice(chosen('r1-cam0'), fakeMedia('r2', ['Cam']))).toBeNull();
  });
});
