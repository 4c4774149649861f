// Each event the packer should hear plays its own sound, through the real
// session, clip saver and camera scan with the core behind a fake bridge;
// with the switch off none plays.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { DEFAULT_SETTINGS } from '../../src/settings.js';
import { configureCues, setCueOutput } from '../../src/sound/cues.js';
import { installRecordCore } from '../record/recordCore.js';

vi.mock('../../src/host.js', async () => (await import('../fakeCore.js')).hostMockModule());
vi.mock('../../src/record/recorder.js', () => ({ startRecording: vi.fn() }));

const host = await import('../../src/host.js');
const { startRecording } = await import('../../src/record/recorder.js');
const { createRecordSession } = await import('../../src/record/recordSession.js');
const saver = await import('../../src/record/clipSaver.js');
const { useCameraScan } = await import('../../src/record/useCameraScan.js');

let core;
let heard;
beforeEach(() => {
  core = installRecordCore(host);
  heard = [];
  // Each sound "lasts" no time, so one that waits plays at the next turn.
  setCueOutput((cue, gain, kind) => { heard.push(kind); return { lengthMs: 0 }; });
  startRecording.mockReset();
  startRecording.mockImplementation(async ({ orderNo }) => ({
    orderNo, abort: vi.fn(), stop: async () => ({ blob: new Blob([new Uint8Array([9])]), ext: 'webm', durationSec: 3 }),
  }));
});
afterEach(() => {
  setCueOutput(null);
  configureCues({ enabled: true, volume: 70 });
  while (saver.discardWaiting());
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 5)));

function openSession(settings = {}) {
  const session = createRecordSession();
  session.configure({ settings: { ...DEFAULT_SETTINGS, saveDir: '/clips', ...settings }, operator: 'Somchai' });
  session.show({ canvas: 'the canvas', preview: 'the live picture' });
  return session;
}

const space = (level) => ({
  level,
  save_dir: { path: '/clips', available_bytes: 2 ** 28, capacity_bytes: 2 ** 36, floor_bytes: 2 ** 29, error: '' },
  data_dir: null, same_disk: true, warning_bytes: 2 ** 31, bytes_per_second: 375000, bytes_per_day: 2 ** 30,
  days_left: 0, clips_removed: 0,
});

// Each event: what brings it about, and the sounds it gives in order.
const SESSION_EVENTS = [
  ['a recording starts', async () => {
    await openSession().startCapture('SO-1');
  }, ['started']],
  ['a clip is filed', async () => {
    const s = openSession();
    await s.startCapture('SO-1');
    await s.stopAndSave();
  }, ['started', 'filed']],
  ['a duplicate order (recorded all the same)', async () => {
    core.existing.add('SO-7');
    await openSession().startCapture('SO-7');
  }, ['duplicate', 'started']],
  ['a number outside the pattern', async () => {
    await openSession({ orderPattern: '^SO-\\d+$' }).startCapture('X-1');
  }, ['refused']],
  ['a save that fails, then a code while its clip waits', async () => {
    core.failSave = 'disk full';
    const s = openSession();
    await s.startCapture('SO-1');
    await s.stopAndSave();
    await settle();
    s.handleCode('SO-2');
  }, ['started', 'error', 'refused']],
  ['a camera that does not open', async () => {
    startRecording.mockRejectedValueOnce(new DOMException('Device in use', 'NotReadableError'));
    await openSession().startCapture('SO-1');
  }, ['error']],
  ['a recording camera that goes away', async () => {
    const track = new EventTarget();
    track.readyState = 'live';
    startRecording.mockImplementationOnce(async ({ orderNo }) => ({
      orderNo, abort: vi.fn(), cameraTrack: track,
      stop: async () => ({ blob: new Blob([new Uint8Array([9])]), ext: 'webm', durationSec: 3 }),
    }));
    await openSession().startCapture('SO-1');
    await settle();
    track.readyState = 'ended';
    track.dispatchEvent(new Event('ended'));
  }, ['started', 'error', 'filed']],
  ['a disk running low', async () => {
    core.space = space('warning');
    await openSession().startCapture('SO-1');
  }, ['error', 'started']],
  ['a disk too full to start', async () => {
    core.space = space('floor');
    await openSession().startCapture('SO-1');
  }, ['error']],
];

const code = (text, format = 'QRCode') => ({
  text, format, corners: [[610, 330], [670, 330], [670, 390], [610, 390]],
});
// The hands-free camera scan, idle, shown a product and an order recorded
// on this visit.
async function cameraRefusals() {
  const readers = [];
  const createReader = ({ onResult, onStatus }) => {
    const r = { offer: () => true, wantsFrame: () => true, close() {}, read: (f) => act(() => onResult(f)) };
    readers.push(r);
    onStatus('ready');
    return r;
  };
  const track = { stop() {} };
  navigator.mediaDevices = { getUserMedia: async () => ({ getTracks: () => [track] }) };
  try {
    const base = { active: true, phase: 'idle', handsFree: true, pattern: '^SO-', onCode() {}, createReader, handOverAfterMs: 0 };
    const hook = renderHook((p) => useCameraScan({ ...base, ...p }), { initialProps: {} });
    await settle();
    readers[0].read({ width: 1280, height: 720, codes: [code('8850000000001', 'EAN13')] });
    readers[0].read({ width: 1280, height: 720, codes: [code('8850000000001', 'EAN13')] }); // still in view: once
    hook.rerender({ phase: 'recording', currentOrder: 'SO-1' });
    hook.rerender({ phase: 'idle', currentOrder: '' });
    await settle();
    readers.at(-1).read({ width: 1280, height: 720, codes: [code('SO-1')] });
    await settle();
    hook.unmount();
  } finally {
    delete navigator.mediaDevices;
  }
}
const ALL_EVENTS = [...SESSION_EVENTS, ['a product code and an order already recorded, hands-free', cameraRefusals, ['refused', 'refused']]];

describe('the sound of each event', () => {
  it.each(ALL_EVENTS)('%s', async (_, happen, sounds) => {
    await happen();
    await settle();
    expect(heard).toEqual(sounds);
  });
});

describe('with the sounds switched off', () => {
  it.each(ALL_EVENTS)('%s plays none', async (_, happen) => {
    configureCues({ enabled: false, volume: 70 });
    await happen();
    await settle();
    expect(heard).toEqual([]);
  });
});
