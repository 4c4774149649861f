// The Record screen's session without any view: the checks before a start,
// the stop and save, the hand-over, the automatic stop and leaving the screen,
// with the core behind a fake bridge and the recorder replaced.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SETTINGS } from '../../src/settings.js';
import { installRecordCore } from './recordCore.js';

vi.mock('../../src/host.js', async () => (await import('../fakeCore.js')).hostMockModule());
vi.mock('../../src/record/recorder.js', () => ({ startRecording: vi.fn() }));

const host = await import('../../src/host.js');
const { startRecording } = await import('../../src/record/recorder.js');
const { createRecordSession } = await import('../../src/record/recordSession.js');
const saver = await import('../../src/record/clipSaver.js');
const { rememberCutShort } = await import('../../src/record/cameraLoss.js');

let core;
let toasts;
const onToast = (e) => toasts.push([e.detail.type, e.detail.message]);
const commands = (name) => core.calls.filter((c) => c.name === name).map((c) => c.args);

function fakeHandle(orderNo, stop = async () => ({ blob: new Blob([new Uint8Array([9])]), ext: 'webm', durationSec: 3 })) {
  return { orderNo, stop: vi.fn(stop), abort: vi.fn() };
}

beforeEach(() => {
  core = installRecordCore(host);
  toasts = [];
  window.addEventListener('app-toast', onToast);
  startRecording.mockReset();
  startRecording.mockImplementation(async ({ orderNo }) => fakeHandle(orderNo));
});
afterEach(() => {
  window.removeEventListener('app-toast', onToast);
  vi.useRealTimers();
  while (saver.discardWaiting());
  rememberCutShort('');
});

// A session on display with the given settings; `phases` lists every phase it passed.
function openSession(settings = {}, onSaved = vi.fn()) {
  const session = createRecordSession();
  session.configure({ settings: { ...DEFAULT_SETTINGS, saveDir: '/clips', ...settings }, operator: 'Somchai', onSaved });
  session.show({ canvas: 'the canvas', preview: 'the live picture' });
  const phases = [];
  session.subscribe(() => {
    const { phase } = session.getState();
    if (phases.at(-1) !== phase) phases.push(phase);
  });
  return { session, phases, onSaved };
}

const until = (check) => vi.waitFor(() => expect(check()).toBe(true));

describe('the checks before a start', () => {
  it.each([
    ['a number outside the pattern', { orderPattern: '^SO-\\d+$' }, 'X-1', false, [['warn', 'เลข "X-1" ไม่ตรงรูปแบบที่กำหนด — ข้าม']]],
    ['a duplicate, which still records', { existing: true }, 'SO-7', true, [['warn', 'ออเดอร์ SO-7 เคยบันทึกแล้ว — บันทึกเป็นไฟล์ใหม่']]],
    ['a failing duplicate check, silently', { failExists: true }, 'SO-8', false, []],
  ])('%s', async (_, { existing, failExists, ...settings }, code, records, expectedToasts) => {
    if (existing) core.existing.add(code);
    core.failExists = Boolean(failExists);
    const { session } = openSession(settings);
    await session.startCapture(code);
    expect(session.getState().phase).toBe(records ? 'recording' : 'idle');
    expect(startRecording).toHaveBeenCalledTimes(records ? 1 : 0);
    expect(toasts).toEqual(expectedToasts);
  });

  it('opens the camera with the settings and the stage, and journals under the selected mode', async () => {
    const { session } = openSession({ cameraDeviceId: 'cam-2', videoWidth: 1920, autoStopSec: 0 });
    session.setMode('keyboard');
    await session.startCapture('SO-1');
    const options = startRecording.mock.calls[0][0];
    expect(options).toMatchObject({ deviceId: 'cam-2', width: 1920, canvas: 'the canvas', preview: 'the live picture', orderNo: 'SO-1' });
    expect(session.getState()).toMatchObject({ phase: 'recording', currentOrder: 'SO-1', elapsed: 0, picture: 'canvas' });
    session.setMode('camera'); // locked while recording
    expect(session.getState().mode).toBe('keyboard');
  });

  it.each([
    ['refused', new DOMException('Permission denied', 'NotAllowedError'), 'ไม่ได้รับอนุญาตให้ใช้กล้อง (ยังไม่ได้เริ่มบันทึก)'],
    ['missing', new DOMException('Requested device not found', 'NotFoundError'),
      'ไม่พบกล้อง — ตรวจสอบว่าเสียบสายกล้องแล้ว จากนั้นสแกนอีกครั้ง (ยังไม่ได้เริ่มบันทึก)'],
    ['gone under its id', new DOMException('', 'OverconstrainedError'),
      'ไม่พบกล้องที่เลือกไว้ — ตรวจสอบว่าเสียบสายกล้องแล้ว หรือเลือกกล้องใหม่ในหน้าตั้งค่า (ยังไม่ได้เริ่มบันทึก)'],
    ['failing otherwise', new Error('the recorder cannot be made'), 'the recorder cannot be made'],
  ])('reports a camera %s in Thai and stays idle', async (_, error, reason) => {
    startRecording.mockRejectedValueOnce(error);
    const { session } = openSession();
    await session.startCapture('SO-2');
    expect(session.getState().phase).toBe('idle');
    expect(toasts).toEqual([['error', `เปิดกล้องไม่สำเร็จ: ${reason}`]]);
  });
});

describe('stop and save', () => {
  it('goes recording → saving → idle, files the clip and keeps its summary', async () => {
    const { session, phases, onSaved } = openSession();
    await session.startCapture('SO-1');
    await session.stopAndSave();
    expect(phases).toEqual(['recording', 'saving', 'idle']);
    await until(() => onSaved.mock.calls.length === 1);
    expect(commands('save_recording')).toEqual([
      {
        orderNo: 'SO-1', bytes: [9], ext: 'webm', durationSec: 3, scanMethod: 'scanner', operator: 'Somchai',
        cutShort: false, badPictureSec: 0,
      },
    ]);
    expect(session.getState()).toMatchObject({ currentOrder: '', lastSummary: 'SO-1 · 1.5 MB · 3s' });
    expect(onSaved).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the recorder cannot stop', { stop: async () => { throw new Error('recorder gone'); } }, 'บันทึกไฟล์ไม่สำเร็จ: recorder gone', 0],
    ['the core cannot save', { failSave: 'disk full' }, 'บันทึกไฟล์ไม่สำเร็จ: disk full', 1],
  ])('when %s: the failure is shown, the session is idle again', async (_, { stop, failSave }, text, kept) => {
    if (stop) startRecording.mockImplementationOnce(async ({ orderNo }) => fakeHandle(orderNo, stop));
    core.failSave = failSave ?? null;
    const { session } = openSession();
    await session.startCapture('SO-1');
    await session.stopAndSave();
    expect(session.getState().phase).toBe('idle');
    await until(() => toasts.length === 1);
    expect(toasts).toEqual([['error', text]]);
    expect(saver.getSaverState().waiting).toHaveLength(kept);
  });

  it('refuses a new order while a clip waits, and saves it on retry', async () => {
    core.failSave = 'disk full';
    const { session } = openSession();
    await session.startCapture('SO-1');
    await session.stopAndSave();
    await until(() => saver.getSaverState().waiting.length === 1);
    session.handleCode('SO-2');
    expect(toasts.at(-1)).toEqual(['warn', 'มีคลิปที่ยังไม่ได้บันทึก — กด “ลองบันทึกอีกครั้ง” หรือทิ้งคลิปก่อน']);
    core.failSave = null;
    session.retry();
    await until(() => session.getState().lastSummary === 'SO-1 · 1.5 MB · 3s');
    expect(saver.getSaverState().waiting).toEqual([]);
  });
});

describe('hand-over and automatic stop', () => {
  it('another code starts its own recording at once while the running clip is filed; the same code is ignored', async () => {
    const { session } = openSession();
    await session.startCapture('A');
    session.handleCode('A');
    expect(session.getState().phase).toBe('recording');
    let release;
    core.gate = new Promise((resolve) => { release = resolve; });
    session.handleCode('B');
    await until(() => session.getState().currentOrder === 'B');
    // A is still being filed: the screen names it, and no toast has come yet.
    expect(saver.getSaverState().filing).toEqual(['A']);
    expect(toasts).toEqual([]);
    session.handleCode('C');
    await until(() => session.getState().currentOrder === 'C');
    expect(saver.getSaverState().filing).toEqual(['A', 'B']);
    release();
    await until(() => toasts.length === 2);
    expect(toasts).toEqual([['ok', 'บันทึกแล้ว: A (1.5 MB)'], ['ok', 'บันทึกแล้ว: B (1.5 MB)']]);
    expect(commands('save_recording').map((a) => a.orderNo)).toEqual(['A', 'B']);
    expect(commands('order_exists').map((a) => a.orderNo)).toEqual(['A', 'B', 'C']);
  });

  it('takes a wedge code that comes while the hand-over is under way, once it is over', async () => {
    let open;
    const { session } = openSession();
    await session.startCapture('A');
    startRecording.mockImplementationOnce(({ orderNo }) => new Promise((resolve) => {
      open = () => resolve(fakeHandle(orderNo));
    }));
    session.handleCode('B');
    await until(() => typeof open === 'function');
    session.handleCode('C'); // B's camera is still opening
    session.handleCode('B');
    open();
    await until(() => session.getState().currentOrder === 'C');
    expect(commands('order_exists').map((a) => a.orderNo)).toEqual(['A', 'B', 'C']);
    await until(() => commands('save_recording').length === 2);
    expect(commands('save_recording').map((a) => a.orderNo)).toEqual(['A', 'B']);
  });

  it('counts whole seconds and stops by itself at autoStopSec', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const { session } = openSession({ autoStopSec: 3 });
    await session.startCapture('SO-1');
    vi.advanceTimersByTime(2000);
    expect(session.getState()).toMatchObject({ phase: 'recording', elapsed: 2 });
    vi.advanceTimersByTime(1000);
    await until(() => commands('save_recording').length === 1);
    vi.advanceTimersByTime(5000);
    expect(session.getState().elapsed).toBe(3); // the count stopped with the recording
  });
});

describe('leaving the screen', () => {
  it('saves the running recording', async () => {
    const { session, onSaved } = openSession();
    await session.startCapture('SO-1');
    session.leave();
    await until(() => onSaved.mock.calls.length === 1);
    expect(commands('save_recording').map((a) => a.orderNo)).toEqual(['SO-1']);
  });

  it('releases a camera that opens after it, and drops a start still checking the number', async () => {
    let open;
    const late = fakeHandle('SO-2');
    startRecording.mockImplementationOnce(() => new Promise((resolve) => { open = () => resolve(late); }));
    const first = openSession();
    const starting = first.session.startCapture('SO-2');
    await until(() => typeof open === 'function');
    first.session.leave();
    open();
    await starting;
    expect(late.abort).toHaveBeenCalledTimes(1);
    expect(first.session.getState().phase).toBe('idle');

    const second = openSession();
    const checking = second.session.startCapture('SO-3');
    second.session.leave();
    await checking;
    expect(startRecording).toHaveBeenCalledTimes(1);
    expect(toasts).toEqual([]);
  });
});

describe('disk space', () => {
  const report = (level, available) => ({
    level,
    save_dir: { path: '/clips', available_bytes: available, capacity_bytes: 100 * 2 ** 30, floor_bytes: 700 * 2 ** 20, error: '' },
    data_dir: { path: '/data', available_bytes: 50 * 2 ** 30, capacity_bytes: 100 * 2 ** 30, floor_bytes: 400 * 2 ** 20, error: '' },
    same_disk: false, warning_bytes: 2 * 2 ** 30, bytes_per_second: 375000, bytes_per_day: 2 ** 30, days_left: 0, clips_removed: 0,
  });

  it.each([
    ['plenty of room records', report('ok', 40 * 2 ** 30), true, []],
    ['a warning still records', report('warning', 1.5 * 2 ** 30), true, []],
    ['under the floor refuses the start', report('floor', 300 * 2 ** 20), false,
      [['error', 'พื้นที่ดิสก์ไม่พอสำหรับบันทึกคลิปใหม่ (เหลือ 300 MB) — ลบคลิปเก่าหรือเปลี่ยนโฟลเดอร์เก็บวีดีโอในหน้าตั้งค่า']]],
    ['an unreadable disk never stops a packer', null, true, []],
    ['an empty answer counts as no reading', 'no answer', true, []],
  ])('%s', async (_, space, records, expectedToasts) => {
    core.space = space;
    const { session } = openSession();
    await session.startCapture('SO-1');
    expect(session.getState().phase).toBe(records ? 'recording' : 'idle');
    expect(startRecording).toHaveBeenCalledTimes(records ? 1 : 0);
    expect(toasts).toEqual(expectedToasts);
    expect(session.getState().space).toEqual(typeof space === 'object' ? space : null);
  });

  it('checks once a minute and stops and files a recording when the disk reaches the floor', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    core.space = report('ok', 40 * 2 ** 30);
    const { session, onSaved } = openSession();
    await session.startCapture('SO-1');
    const checks = () => commands('disk_space_for_recording').length;
    const before = checks();
    core.space = report('warning', 1.2 * 2 ** 30);
    vi.advanceTimersByTime(60_000);
    await until(() => session.getState().space?.level === 'warning');
    expect(checks()).toBe(before + 1);
    expect(session.getState().phase).toBe('recording');
    core.space = report('floor', 200 * 2 ** 20);
    vi.advanceTimersByTime(60_000);
    await until(() => onSaved.mock.calls.length === 1);
    expect(commands('save_recording').map((a) => a.orderNo)).toEqual(['SO-1']);
    expect(toasts).toContainEqual(['error', 'พื้นที่ดิสก์ใกล้หมด — หยุดและบันทึกคลิปนี้แล้ว กรุณาเพิ่มพื้นที่ก่อนบันทึกต่อ']);
    session.leave();
    vi.advanceTimersByTime(120_000);
    expect(checks()).toBe(before + 2);
  });

  it('tells when the oldest clips were deleted to make room', async () => {
    core.space = { ...report('ok', 3 * 2 ** 30), clips_removed: 4 };
    const { session } = openSession();
    await session.startCapture('SO-1');
    expect(toasts).toContainEqual(['info', 'ลบคลิปเก่าที่สุด 4 คลิปเพื่อเพิ่มพื้นที่ว่างแล้ว']);
  });
});

describe('the recording camera', () => {
  // A camera track as the engine hands it out: it can end.
  function cameraTrack() {
    const track = new EventTarget();
    track.readyState = 'live';
    track.getSettings = () => ({ deviceId: 'cam-1' });
    track.end = () => {
      track.readyState = 'ended';
      track.dispatchEvent(new Event('ended'));
    };
    return track;
  }

  it('going away stops and files the clip as cut short, says so until the next recording starts', async () => {
    const track = cameraTrack();
    startRecording.mockImplementation(async ({ orderNo }) => ({ ...fakeHandle(orderNo), cameraTrack: track }));
    const { session, phases } = openSession();
    await session.startCapture('CF-1');
    track.end();
    expect(session.getState()).toMatchObject({ cameraLost: 'CF-1', cameraBack: false });
    await until(() => session.getState().phase === 'idle');
    expect(phases).toEqual(['recording', 'saving', 'idle']);
    expect(commands('save_recording')).toMatchObject([{ orderNo: 'CF-1', cutShort: true, badPictureSec: 0 }]);
    expect(session.getState().cameraLost).toBe('CF-1'); // lasting
    session.leave();
    const { session: again } = openSession(); // the screen visited again
    expect(again.getState().cameraLost).toBe('CF-1');

    startRecording.mockImplementation(async ({ orderNo }) => ({ ...fakeHandle(orderNo), cameraTrack: cameraTrack() }));
    await again.startCapture('CF-2');
    expect(again.getState()).toMatchObject({ phase: 'recording', cameraLost: '' });
    await again.stopAndSave();
    expect(commands('save_recording').at(-1)).toMatchObject({ orderNo: 'CF-2', cutShort: false });
  });

  it('a track that only reports its end by its state is seen within a second', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const track = cameraTrack();
    startRecording.mockImplementation(async ({ orderNo }) => ({ ...fakeHandle(orderNo), cameraTrack: track }));
    const { session } = openSession();
    await session.startCapture('CF-1');
    track.readyState = 'ended'; // no event
    vi.advanceTimersByTime(1000);
    expect(session.getState().cameraLost).toBe('CF-1');
  });

  it('a picture that stops coming is warned after 2 s, goes when frames come back, and its seconds are kept', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'performance'] });
    let frame = null;
    startRecording.mockImplementation(async (options) => {
      frame = options.onCameraFrame;
      return fakeHandle(options.orderNo);
    });
    const { session } = openSession();
    await session.startCapture('SO-1');
    vi.advanceTimersByTime(1500);
    expect(session.getState().pictureFault).toBe(null);
    vi.advanceTimersByTime(1500);
    expect(session.getState().pictureFault).toBe('frozen');
    frame({}); // a new camera frame (one that cannot be sampled in this page)
    vi.advanceTimersByTime(250);
    expect(session.getState().pictureFault).toBe(null);
    await session.stopAndSave();
    expect(commands('save_recording')).toMatchObject([{ cutShort: false, badPictureSec: 3 }]);
  });
});
