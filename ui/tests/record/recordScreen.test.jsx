// The Record screen with the core behind a fake bridge and the camera and
// recorder replaced: phases, the order checks, the handover to the next order,
// saving with its toasts, the kept clip of a failed save, and leaving the screen.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { DEFAULT_SETTINGS } from '../../src/settings.js';
import { installRecordCore } from './recordCore.js';
import { HANDOVER_MIN_AGE_MS } from '../../src/record/useCameraScan.js';

vi.mock('../../src/host.js', async () => (await import('../fakeCore.js')).hostMockModule());
vi.mock('../../src/record/recorder.js', async (importOriginal) => ({
  ...(await importOriginal()),
  startRecording: vi.fn(),
}));
const reader = vi.hoisted(() => ({ instances: [] }));
vi.mock('../../src/record/scan/sharedReader.js', () => ({
  attachSharedReader: ({ onResult, onStatus }) => {
    const r = {
      offer: () => true, wantsFrame: () => true, close() { r.closed = true; }, onStatus,
      // one frame read with these codes (texts, or [text, symbology]), each
      // centred in a 1280x720 picture
      emit: (...codes) => onResult({
        width: 1280,
        height: 720,
        codes: codes.map((c) => {
          const [text, format = 'QRCode'] = [].concat(c);
          return { text, format, corners: [[600, 320], [680, 320], [680, 400], [600, 400]] };
        }),
      }),
    };
    reader.instances.push(r);
    onStatus('ready');
    return r;
  },
}));
const cameras = vi.hoisted(() => ({ opened: [] }));

const host = await import('../../src/host.js');
const { noPictureReason, startRecording } = await import('../../src/record/recorder.js');
const { default: RecordScreen } = await import('../../src/screens/RecordScreen.jsx');
const saver = await import('../../src/record/clipSaver.js');

let core; // see recordCore.js
let toasts;
const onToast = (e) => toasts.push([e.detail.type, e.detail.message]);

// A recording handle whose stop yields a three-byte WebM clip.
function fakeHandle(orderNo) {
  return {
    orderNo,
    ext: 'webm',
    stop: vi.fn(async () => ({ blob: new Blob([new Uint8Array([1, 2, 255])]), ext: 'webm', durationSec: 4 })),
    abort: vi.fn(),
  };
}

const handles = [];
beforeEach(() => {
  core = installRecordCore(host);
  toasts = [];
  window.addEventListener('app-toast', onToast);
  handles.length = 0;
  reader.instances.length = 0;
  cameras.opened.length = 0;
  navigator.mediaDevices = {
    getUserMedia: async (constraints) => {
      const track = { stop: vi.fn() };
      cameras.opened.push({ constraints, track });
      return { getTracks: () => [track] };
    },
  };
  startRecording.mockReset();
  startRecording.mockImplementation(async ({ orderNo }) => {
    const h = fakeHandle(orderNo);
    handles.push(h);
    return h;
  });
});
afterEach(() => {
  window.removeEventListener('app-toast', onToast);
  while (saver.discardWaiting());
});

function renderScreen(settings = {}, onSaved = vi.fn()) {
  const utils = render(
    <RecordScreen settings={{ ...DEFAULT_SETTINGS, saveDir: '/clips', ...settings }} operator="Somchai" onSaved={onSaved} />,
  );
  return { ...utils, onSaved };
}

// Types a code as a wedge scanner does: keys in quick succession, then Enter.
function scan(code) {
  for (const key of [...code, 'Enter']) fireEvent.keyDown(window, { key });
}

const commands = (name) => core.calls.filter((c) => c.name === name).map((c) => c.args);
const recordingShown = () => screen.findByText('⏹ หยุด & บันทึก');

describe('starting a recording', () => {
  it('starts from a scanned code with the settings of the moment, and locks the mode buttons', async () => {
    renderScreen({ cameraDeviceId: 'cam-2', videoWidth: 1920, videoBitrateKbps: 2500, stampStoreName: 'ร้าน', stampNote: 'n' });
    expect(screen.getByText('พร้อมรับรหัส')).toBeTruthy();
    expect(screen.getByText('รอสแกนรหัสถัดไป…')).toBeTruthy();
    scan('SO-1');
    await recordingShown();
    expect(commands('order_exists')).toEqual([{ orderNo: 'SO-1' }]);
    expect(startRecording).toHaveBeenCalledTimes(1);
    expect(startRecording.mock.calls[0][0]).toMatchObject({
      deviceId: 'cam-2', withAudio: false, width: 1920, bitrateKbps: 2500, orderNo: 'SO-1', storeName: 'ร้าน', stampNote: 'n',
    });
    expect(startRecording.mock.calls[0][0].canvas.tagName).toBe('CANVAS');
    expect(document.querySelector('.stage.live')).toBeTruthy();
    expect(document.querySelector('.live-order').textContent).toContain('SO-1');
    expect(document.querySelector('.timer').textContent).toBe('00:00');
    for (const b of document.querySelectorAll('.seg')) expect(b.disabled).toBe(true);
    expect(toasts).toEqual([]);
  });

  it.each([
    ['a number outside the pattern', { orderPattern: '^SO-\\d+$' }, 'XSO-1', false, [['warn', 'เลข "XSO-1" ไม่ตรงรูปแบบที่กำหนด — ข้าม']]],
    ['a pattern that does not compile', { orderPattern: '(' }, 'XSO-1', true, []],
    ['a duplicate, which still records', { existing: 'SO-7' }, 'SO-7', true, [['warn', 'ออเดอร์ SO-7 เคยบันทึกแล้ว — บันทึกเป็นไฟล์ใหม่']]],
    ['a failing duplicate check', { failExists: true }, 'SO-8', false, []],
  ])('%s', async (_, { existing, failExists, ...settings }, code, records, expectedToasts) => {
    if (existing) core.existing.add(existing);
    core.failExists = Boolean(failExists);
    renderScreen(settings);
    scan(code);
    if (records) await recordingShown();
    else await new Promise((r) => setTimeout(r, 50));
    expect(startRecording).toHaveBeenCalledTimes(records ? 1 : 0);
    expect(toasts).toEqual(expectedToasts);
    if (!records) expect(screen.getByText('พร้อมรับรหัส')).toBeTruthy();
  });

  it.each([
    ['refused', new DOMException('Permission denied', 'NotAllowedError'), 'ไม่ได้รับอนุญาตให้ใช้กล้อง (ยังไม่ได้เริ่มบันทึก)'],
    ['that is not there', new DOMException('Requested device not found', 'NotFoundError'),
      'ไม่พบกล้อง — ตรวจสอบว่าเสียบสายกล้องแล้ว จากนั้นสแกนอีกครั้ง (ยังไม่ได้เริ่มบันทึก)'],
    ['sending no picture', new Error(noPictureReason(8000)),
      'กล้องไม่ส่งภาพมาภายใน 8 วินาที — ตรวจสอบสายกล้อง หรือปิดโปรแกรมอื่นที่ใช้กล้องอยู่'],
  ])('reports a camera %s and stays idle, ready for the next code', async (_, error, reason) => {
    startRecording.mockRejectedValueOnce(error);
    renderScreen();
    scan('SO-2');
    await waitFor(() => expect(toasts).toEqual([['error', `เปิดกล้องไม่สำเร็จ: ${reason}`]]));
    expect(screen.getByText('พร้อมรับรหัส')).toBeTruthy();
    scan('SO-3'); // ready for the next number
    await recordingShown();
  });

  it('takes a code that comes while a start is still opening the camera once that start has run', async () => {
    let open;
    startRecording.mockImplementationOnce(({ orderNo }) => new Promise((resolve) => { open = () => resolve(fakeHandle(orderNo)); }));
    renderScreen();
    scan('SO-1');
    await waitFor(() => expect(startRecording).toHaveBeenCalledTimes(1));
    scan('SO-2');
    await act(async () => open());
    await waitFor(() => expect(document.querySelector('.live-order')?.textContent).toContain('SO-2'));
    expect(commands('order_exists')).toEqual([{ orderNo: 'SO-1' }, { orderNo: 'SO-2' }]);
    await waitFor(() => expect(commands('save_recording').map((a) => a.orderNo)).toEqual(['SO-1']));
  });

  it('starts from the manual form in keyboard mode, where typing never reaches the wedge', async () => {
    renderScreen();
    fireEvent.click(screen.getByText('คีย์บอร์ด'));
    const input = screen.getByPlaceholderText('พิมพ์เลขคำสั่งซื้อ…');
    fireEvent.submit(input.closest('form'));
    expect(commands('order_exists')).toEqual([]); // blank: nothing happens
    fireEvent.change(input, { target: { value: '  SO-55 ' } });
    fireEvent.click(screen.getByText('▶ เริ่มบันทึก'));
    await recordingShown();
    expect(commands('order_exists')).toEqual([{ orderNo: 'SO-55' }]);
  });
});

describe('stopping and saving', () => {
  it('saves on the stop button, reports it and shows the summary', async () => {
    const { onSaved } = renderScreen();
    scan('SO-1');
    await recordingShown();
    fireEvent.click(screen.getByText('⏹ หยุด & บันทึก'));
    await screen.findByText('ล่าสุด: SO-1 · 1.5 MB · 4s');
    expect(commands('save_recording')).toEqual([
      {
        orderNo: 'SO-1', bytes: [1, 2, 255], ext: 'webm', durationSec: 4, scanMethod: 'scanner', operator: 'Somchai',
        cutShort: false, badPictureSec: 0,
      },
    ]);
    expect(toasts).toEqual([['ok', 'บันทึกแล้ว: SO-1 (1.5 MB)']]);
    expect(onSaved).toHaveBeenCalledTimes(1);
    expect(handles[0].stop).toHaveBeenCalledTimes(1);
    for (const b of document.querySelectorAll('.seg')) expect(b.disabled).toBe(false);
  });

  it.each([
    ['the canvas', 'canvas', '.stage-canvas:not(.stage-live)'],
    ['the live picture', 'preview', '.stage-live'],
  ])('shows %s while recording and, holding the last frame, while saving', async (_, picture, liveSelector) => {
    let finishStop;
    startRecording.mockImplementationOnce(async ({ orderNo, preview }) => {
      expect(preview.tagName).toBe('VIDEO');
      const h = { ...fakeHandle(orderNo), picture };
      h.stop = vi.fn(() => new Promise((resolve) => { finishStop = () => resolve({ blob: new Blob([new Uint8Array([7])]), ext: 'webm', durationSec: 1 }); }));
      return h;
    });
    renderScreen();
    scan('SO-1');
    await recordingShown();
    const shown = () => [...document.querySelectorAll('.stage-canvas')].filter((el) => !el.hidden);
    expect(shown()).toEqual([document.querySelector(liveSelector)]);
    fireEvent.click(screen.getByText('⏹ หยุด & บันทึก'));
    await screen.findByText('💾 กำลังบันทึกไฟล์…');
    expect(shown()).toEqual([document.querySelector(liveSelector)]);
    finishStop();
    await screen.findByText('ล่าสุด: SO-1 · 1.5 MB · 1s');
    expect(shown()).toEqual([]);
  });

  it.each([
    ['WEBM', 'webm'],
    ['mkv', 'mkv'],
  ])('warns when the core could only keep the recorder\'s own format (%s, any case of the extension)', async (stored, shown) => {
    core.ext = stored;
    renderScreen();
    scan('SO-1');
    await recordingShown();
    fireEvent.click(screen.getByText('⏹ หยุด & บันทึก'));
    await waitFor(() => expect(toasts).toEqual([['warn', `บันทึกแล้ว (${shown}) — ติดตั้ง FFmpeg เพื่อได้ไฟล์ .mp4`]]));
  });

  it('stores the selected mode as the scan method, not the path the number came by', async () => {
    renderScreen();
    fireEvent.click(screen.getByText('คีย์บอร์ด'));
    scan('SO-9'); // a wedge code while the keyboard mode is selected
    await recordingShown();
    fireEvent.click(screen.getByText('⏹ หยุด & บันทึก'));
    await waitFor(() => expect(commands('save_recording')).toHaveLength(1));
    expect(commands('save_recording')[0].scanMethod).toBe('keyboard');
  });

  it('hands over to the next order at once: same code ignored, another records while the last clip is filed', async () => {
    renderScreen();
    scan('A');
    await recordingShown();
    scan('A');
    await new Promise((r) => setTimeout(r, 30));
    expect(handles[0].stop).not.toHaveBeenCalled();

    let release;
    core.gate = new Promise((resolve) => { release = resolve; });
    scan('B');
    await waitFor(() => expect(document.querySelector('.live-order')?.textContent).toContain('B'));
    expect(document.querySelector('.stage.live')).toBeTruthy();
    // A is still being filed: named under the stage beside B's timer.
    expect(document.querySelector('.saving').textContent).toBe('💾 กำลังบันทึกไฟล์… A');
    expect(document.querySelector('.timer')).toBeTruthy();
    expect(toasts).toEqual([]);
    release();
    await waitFor(() => expect(toasts).toEqual([['ok', 'บันทึกแล้ว: A (1.5 MB)']]));
    expect(document.querySelector('.saving')).toBeNull();
    expect(commands('order_exists').map((a) => a.orderNo)).toEqual(['A', 'B']);
  });

  it('stops by itself when the timer reaches autoStopSec', async () => {
    renderScreen({ autoStopSec: 2 });
    scan('SO-1');
    await recordingShown();
    await waitFor(() => expect(document.querySelector('.timer')?.textContent).toBe('00:01'), { timeout: 1500 });
    await waitFor(() => expect(commands('save_recording')).toHaveLength(1), { timeout: 2500 });
    expect(handles[0].stop).toHaveBeenCalledTimes(1);
  });

  it('saves a running recording when the screen is left, and releases a camera that opens after that', async () => {
    const { unmount, onSaved } = renderScreen();
    scan('SO-1');
    await recordingShown();
    unmount();
    await waitFor(() => expect(commands('save_recording').map((a) => a.orderNo)).toEqual(['SO-1']));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());

    let open;
    const late = fakeHandle('SO-2');
    startRecording.mockImplementationOnce(() => new Promise((resolve) => { open = () => resolve(late); }));
    const second = renderScreen();
    scan('SO-2');
    await waitFor(() => expect(open).toBeTypeOf('function'));
    second.unmount();
    await act(async () => open());
    await waitFor(() => expect(late.abort).toHaveBeenCalledTimes(1));
    expect(late.stop).not.toHaveBeenCalled();
    expect(commands('save_recording')).toHaveLength(1);
  });
});

describe('a save that fails keeps the clip', () => {
  it('offers the retry, refuses new orders meanwhile, and saves on retry', async () => {
    core.failSave = 'Permission denied (os error 13)';
    const { onSaved } = renderScreen();
    scan('SO-1');
    await recordingShown();
    fireEvent.click(screen.getByText('⏹ หยุด & บันทึก'));
    await screen.findByText('ลองบันทึกอีกครั้ง');
    expect(toasts).toEqual([['error', 'บันทึกไฟล์ไม่สำเร็จ: Permission denied (os error 13)']]);
    expect(screen.getByText('บันทึกไฟล์ไม่สำเร็จ: Permission denied (os error 13)')).toBeTruthy();
    expect(onSaved).not.toHaveBeenCalled();

    scan('SO-2');
    await new Promise((r) => setTimeout(r, 30));
    expect(startRecording).toHaveBeenCalledTimes(1);
    expect(toasts.at(-1)[0]).toBe('warn');

    core.failSave = null;
    fireEvent.click(screen.getByText('ลองบันทึกอีกครั้ง'));
    await screen.findByText('ล่าสุด: SO-1 · 1.5 MB · 4s');
    expect(commands('save_recording').map((a) => a.orderNo)).toEqual(['SO-1', 'SO-1']);
    expect(commands('save_recording')[1].bytes).toEqual([1, 2, 255]);
    expect(onSaved).toHaveBeenCalledTimes(1);
    scan('SO-2');
    await recordingShown();
  });

  it('discards the clip only after a confirmation', async () => {
    core.failSave = 'disk full';
    renderScreen();
    scan('SO-1');
    await recordingShown();
    fireEvent.click(screen.getByText('⏹ หยุด & บันทึก'));
    fireEvent.click(await screen.findByText('ทิ้งคลิป'));
    expect(saver.getSaverState().waiting).toHaveLength(1);
    fireEvent.click(screen.getByText('ยืนยันทิ้งคลิป'));
    expect(saver.getSaverState().waiting).toEqual([]);
    expect(screen.getByText('พร้อมรับรหัส')).toBeTruthy();
  });

  it('keeps every failed clip when saves overlap across leaving and reopening the screen', async () => {
    core.failSave = 'No such file or directory (os error 2)';
    let release;
    core.gate = new Promise((resolve) => { release = resolve; });
    const first = renderScreen();
    scan('SO-1');
    await recordingShown();
    first.unmount(); // stops SO-1 and saves it in the background
    await waitFor(() => expect(commands('save_recording')).toHaveLength(1));
    renderScreen();
    scan('SO-2');
    await recordingShown();
    fireEvent.click(screen.getByText('⏹ หยุด & บันทึก'));
    await waitFor(() => expect(commands('save_recording')).toHaveLength(2));
    await act(async () => release());
    await screen.findByText('ลองบันทึกอีกครั้ง');
    expect(saver.getSaverState().waiting.map((w) => w.clip.orderNo)).toEqual(['SO-1', 'SO-2']);
    expect(screen.getByText(/\(2 คลิป\)/)).toBeTruthy();

    core.failSave = null;
    core.gate = null;
    fireEvent.click(screen.getByText('ลองบันทึกอีกครั้ง'));
    await screen.findByText('ล่าสุด: SO-2 · 1.5 MB · 4s');
    expect(commands('save_recording').map((a) => a.orderNo)).toEqual(['SO-1', 'SO-2', 'SO-1', 'SO-2']);
    expect(saver.getSaverState().waiting).toEqual([]);
  });

  it('still offers the kept clip when the screen is opened again', async () => {
    core.failSave = 'disk full';
    const first = renderScreen();
    scan('SO-1');
    await recordingShown();
    fireEvent.click(screen.getByText('⏹ หยุด & บันทึก'));
    await screen.findByText('ลองบันทึกอีกครั้ง');
    first.unmount();
    renderScreen();
    expect(screen.getByText('ลองบันทึกอีกครั้ง')).toBeTruthy();
    expect(screen.getByText('SO-1')).toBeTruthy();
  });
});

describe('camera mode', () => {
  it('scans only while idle, from the scan camera, and starts on a code', async () => {
    renderScreen({ scanCameraDeviceId: 'scan-cam' });
    fireEvent.click(screen.getByText('กล้อง'));
    expect(screen.getByText('กำลังหา QR / บาร์โค้ด…')).toBeTruthy();
    await waitFor(() => expect(cameras.opened).toHaveLength(1));
    expect(cameras.opened[0].constraints).toEqual({ video: { deviceId: { exact: 'scan-cam' } } });
    const r = reader.instances[0];
    scan('SO-1'); // the wedge is off in camera mode
    await new Promise((res) => setTimeout(res, 30));
    expect(commands('order_exists')).toEqual([]);

    act(() => r.emit('SO-12345'));
    await recordingShown();
    expect(cameras.opened[0].track.stop).toHaveBeenCalled();
    act(() => r.emit('SO-777')); // hands-free is off: nothing is read while recording
    act(() => r.emit('SO-777'));
    fireEvent.click(screen.getByText('⏹ หยุด & บันทึก'));
    await waitFor(() => expect(commands('save_recording')[0]?.scanMethod).toBe('camera'));
    await waitFor(() => expect(cameras.opened).toHaveLength(2)); // scanning again once idle
    act(() => r.emit('SO-12345')); // within 2500 ms of its delivery: suppressed
    await new Promise((res) => setTimeout(res, 30));
    expect(commands('order_exists')).toHaveLength(1);
  });

  it('hands-free: a label read twice during a recording saves it and starts the next order from the same camera', async () => {
    renderScreen({ handsFreeScan: true, orderPattern: '^SO-' });
    fireEvent.click(screen.getByText('กล้อง'));
    await waitFor(() => expect(cameras.opened).toHaveLength(1));
    const r = reader.instances[0];
    act(() => r.emit('SO-1'));
    await recordingShown();
    // The recording's frames go to the reader; its aiming frame is shown over the picture.
    expect(startRecording.mock.calls[0][0].onCameraFrame).toBeTypeOf('function');
    expect(document.querySelector('.scan-frame-live')).not.toBeNull();
    act(() => r.emit('SO-1', '8850000000001'));
    act(() => r.emit('SO-1', '8850000000001'));
    // The next label, in view from the start, hands over once the recording has run a second.
    act(() => r.emit('SO-2'));
    act(() => r.emit('SO-2'));
    expect(commands('save_recording')).toHaveLength(0);
    await new Promise((resolve) => { setTimeout(resolve, HANDOVER_MIN_AGE_MS); });
    act(() => r.emit('SO-2'));
    act(() => r.emit('SO-2'));
    await waitFor(() => expect(commands('save_recording')).toHaveLength(1));
    expect(commands('save_recording')[0].orderNo).toBe('SO-1');
    await waitFor(() => expect(startRecording).toHaveBeenCalledTimes(2));
    expect(startRecording.mock.calls[1][0].orderNo).toBe('SO-2');
    expect(cameras.opened).toHaveLength(1); // one camera, opened by the recordings only
  });

  it('hands-free without an order pattern: product codes start nothing, and a label left in view starts no new recording', async () => {
    renderScreen({ handsFreeScan: true, orderPattern: '' });
    fireEvent.click(screen.getByText('กล้อง'));
    await waitFor(() => expect(cameras.opened).toHaveLength(1));
    const r = reader.instances[0];
    const ean = ['8851234567898', 'EAN13'];
    const upc = ['036000291452', 'UPCA'];
    act(() => r.emit(ean));
    expect(screen.getByText('สินค้า: 8851234567898')).toBeTruthy();
    act(() => r.emit(upc));
    expect(screen.getByText('สินค้า: 036000291452')).toBeTruthy();
    act(() => r.emit('SO-HF-1', ean));
    await recordingShown();
    for (let i = 0; i < 3; i++) act(() => r.emit(upc));
    for (let i = 0; i < 3; i++) act(() => r.emit(ean, 'SO-HF-1'));
    expect(screen.getByText('สินค้า: 8851234567898')).toBeTruthy();
    fireEvent.click(screen.getByText('⏹ หยุด & บันทึก'));
    await waitFor(() => expect(commands('save_recording')).toHaveLength(1));
    await waitFor(() => expect(cameras.opened).toHaveLength(2));
    // Long after the repeat window, the label is still in view.
    const later = Date.now() + 60000;
    const clock = vi.spyOn(Date, 'now').mockReturnValue(later);
    act(() => r.emit('SO-HF-1'));
    await new Promise((res) => setTimeout(res, 30));
    expect(screen.getByText(/^บันทึกไปแล้ว: SO-HF-1/)).toBeTruthy();
    expect(startRecording).toHaveBeenCalledTimes(1);
    expect(commands('order_exists')).toEqual([{ orderNo: 'SO-HF-1' }]);
    // The same order typed on purpose records again (with the duplicate warning).
    clock.mockRestore();
    fireEvent.click(screen.getByText('คีย์บอร์ด'));
    fireEvent.change(document.querySelector('.manual input'), { target: { value: 'SO-HF-1' } });
    fireEvent.submit(document.querySelector('.manual'));
    await waitFor(() => expect(startRecording).toHaveBeenCalledTimes(2));
  });

  it('says in the stage\'s caption when the reader cannot start', async () => {
    renderScreen();
    fireEvent.click(screen.getByText('กล้อง'));
    await waitFor(() => expect(reader.instances).toHaveLength(1));
    act(() => reader.instances[0].onStatus('failed'));
    expect(screen.getByText(/ตัวอ่านบาร์โค้ดเริ่มทำงานไม่ได้/)).toBeTruthy();
    fireEvent.click(screen.getByText('คีย์บอร์ด'));
    expect(reader.instances[0].closed).toBe(true);
  });
});

describe('station clock', () => {
  it('warns in Thai while the newest time-stamp finds the clock more than two minutes off, and not otherwise', async () => {
    core.timestamps = { ...core.timestamps, configured: true, stamped: 1, clock_offset_sec: 600, clock_wrong: true };
    renderScreen();
    const warning = await screen.findByRole('alert');
    expect(warning.className).toContain('clock-warning');
    expect(warning.textContent).toContain('นาฬิกาของเครื่องนี้คลาดเคลื่อน 10 นาที (เร็วไป)');
    expect(warning.textContent).toContain('วันเวลาบนวิดีโอจึงผิดไปด้วย');
  });

  it.each([
    [-185, 'คลาดเคลื่อน 3 นาที (ช้าไป)'],
    [600, 'คลาดเคลื่อน 10 นาที (เร็วไป)'],
  ])('words an offset of %i seconds as "%s"', async (offset, words) => {
    const { clockWarningText } = await import('../../src/record/ClockWarning.jsx');
    expect(clockWarningText(offset)).toContain(words);
  });

  it('shows nothing while the clock is right', async () => {
    core.timestamps = { ...core.timestamps, configured: true, stamped: 1, clock_offset_sec: 30, clock_wrong: false };
    renderScreen();
    await act(async () => {});
    expect(document.querySelector('.clock-warning')).toBeNull();
  });

  it('shows nothing, and breaks nothing, when the core answers no status', async () => {
    core.timestamps = null;
    renderScreen();
    await act(async () => {});
    expect(document.querySelector('.clock-warning')).toBeNull();
    expect(document.querySelector('.record-screen, main')).not.toBeNull();
  });
});
