// The Settings screen with the shell mocked: the working copy and its dirty
// state, the fields, the camera list, the folder picker, cleanup, save and the
// typed confirmation in front of clearing.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import * as host from '../src/host.js';
import * as shell from '../src/shell.js';
import { STATION_COMMANDS, stationAnswer } from './fakeCore.js';
import { TOAST_EVENT } from '../src/toast.js';
import { DEFAULT_SETTINGS } from '../src/settings.js';
import { saveSettings } from '../src/api.js';
import SettingsScreen from '../src/screens/SettingsScreen.jsx';
import { customBitrateShown, isDirty, numberFromText } from '../src/settings/settingsForm.js';
import { cameraEntries } from '../src/settings/useVideoDevices.js';
import { canConfirm, clearedMessage } from '../src/settings/clearActions.js';
import { SOUND_IN_CLIP_NOTE, SOUND_SWITCH_LABEL, SOUND_VOLUME_LABEL } from '../src/settings/SoundFields.jsx';

vi.mock('../src/host.js', async () => (await import('./fakeCore.js')).hostMockModule());
vi.mock('../src/shell.js', async () => (await import('./fakeCore.js')).shellMockModule());

const SAVE = '💾 บันทึกการตั้งค่า';
const DIRTY = 'มีการเปลี่ยนแปลงที่ยังไม่บันทึก';
const SAVED = { ...DEFAULT_SETTINGS, saveDir: '/srv/clips', retentionDays: 30 };

let toasts;
let calls;
let answers; // command name -> function(args) answering like the core
const recordToast = (e) => toasts.push({ message: e.detail.message, type: e.detail.type });

beforeEach(() => {
  toasts = [];
  calls = [];
  answers = {};
  window.addEventListener(TOAST_EVENT, recordToast);
  host.invokeCommand.mockReset();
  host.invokeCommand.mockImplementation(async (name, json) => {
    if (STATION_COMMANDS.has(name)) return stationAnswer(name);
    const args = JSON.parse(json);
    calls.push({ name, args });
    if (!answers[name]) throw `Command ${name} not found`;
    return answers[name](args);
  });
  shell.getAppVersion.mockReset();
  shell.getAppVersion.mockResolvedValue('0.1.5');
  shell.pickFolder.mockReset();
});
afterEach(() => {
  window.removeEventListener(TOAST_EVENT, recordToast);
  delete navigator.mediaDevices;
});

// `onChange` stands for the root taking the values once the core has them.
function renderScreen(settings = SAVED) {
  const onChange = vi.fn();
  const onSave = (values) => saveSettings(values).then(() => onChange(values));
  const onDataChanged = vi.fn();
  const view = render(<SettingsScreen settings={settings} onSave={onSave} onDataChanged={onDataChanged} />);
  return { onChange, onSave, onDataChanged, ...view };
}

const field = (label) => screen.getByLabelText(label);
const saveButton = () => screen.getByRole('button', { name: SAVE });
const settle = () => act(async () => {});
const selectedText = (select) => (select.selectedIndex < 0 ? null : select.options[select.selectedIndex].text);

describe('form rules', () => {
  it.each([
    [SAVED, { ...SAVED }, false],
    [SAVED, { ...SAVED, retentionDays: 7 }, true],
    [SAVED, { ...SAVED, recordAudio: true }, true],
    [SAVED, { ...SAVED, stampNote: ' ' }, true],
    [{ ...SAVED, videoBitrateKbps: 0 }, { ...SAVED, videoBitrateKbps: 0 }, false],
  ])('isDirty(%j, %j) is %j', (saved, working, dirty) => expect(isDirty(working, saved)).toBe(dirty));

  it.each([
    ['', 0],
    ['  ', 0],
    ['7', 7],
    [' 30 ', 30],
    ['-5', -5],
    ['7.5', 7.5],
  ])('a number box with %j writes %j', (text, value) => expect(numberFromText(text)).toBe(value));

  it.each([[0, 3000], [4500, 4500], [1500, 1500]])('the custom bit-rate box shows %j as %j', (kbps, shown) =>
    expect(customBitrateShown(kbps)).toBe(shown));

  it.each([
    [[], []],
    [[cam('a', ''), cam('b', '')], [{ deviceId: 'a', label: 'กล้อง 1', deviceLabel: '' }, { deviceId: 'b', label: 'กล้อง 2', deviceLabel: '' }]],
    [[mic('m', 'Mic'), cam('a', 'USB Cam'), mic('n', ''), cam('b', '')],
      [{ deviceId: 'a', label: 'USB Cam', deviceLabel: 'USB Cam' }, { deviceId: 'b', label: 'กล้อง 2', deviceLabel: '' }]],
  ])('cameraEntries(%j) is %j', (devices, entries) => expect(cameraEntries(devices)).toEqual(entries));

  it.each([
    ['ยืนยันการลบข้อมูล', 'ยืนยันการลบข้อมูล', false, true],
    ['  ยืนยันการลบข้อมูล \t', 'ยืนยันการลบข้อมูล', false, true],
    ['ยืนยันการลบข้อมูล', 'ยืนยันการลบข้อมูล', true, false],
    ['ยืนยันการลบ ข้อมูล', 'ยืนยันการลบข้อมูล', false, false],
    ['ยืนยันการลบทั้งหมด', 'ยืนยันการลบข้อมูล', false, false],
    ['', 'ยืนยันการลบข้อมูล', false, false],
  ])('typed %j for %j while clearing %j: confirm enabled %j', (typed, phrase, clearing, ok) =>
    expect(canConfirm(typed, phrase, clearing)).toBe(ok));

  it.each([
    ['history', 42, 'ล้างประวัติแล้ว 42 รายการ'],
    ['all', [3, 2], 'ลบแล้ว: ประวัติ 3 รายการ, ไฟล์วีดีโอ 2 ไฟล์'],
  ])('%s answered %j reads %j', (action, answer, text) => expect(clearedMessage(action, answer)).toBe(text));
});

function cam(deviceId, label) { return { kind: 'videoinput', deviceId, label }; }
function mic(deviceId, label) { return { kind: 'audioinput', deviceId, label }; }

describe('fields and the working copy', () => {
  it('shows every field with the saved values and the save button disabled', () => {
    renderScreen({ ...SAVED, recordAudio: true, videoWidth: 1920, videoBitrateKbps: 6000, autoStopSec: 120,
      orderPattern: '^SO-\\d+$', stampStoreName: 'ร้านสมใจ', stampNote: 'Packing proof' });
    expect(field('โฟลเดอร์เก็บวีดีโอ').value).toBe('/srv/clips');
    expect(field('โฟลเดอร์เก็บวีดีโอ').readOnly).toBe(true);
    expect(field('เก็บวีดีโอกี่วันก่อนลบอัตโนมัติ (0 = ไม่ลบ)').value).toBe('30');
    expect(selectedText(field('ความละเอียด'))).toBe('1080p (คมชัด)');
    expect([...field('ความละเอียด').options].map((o) => [o.value, o.text])).toEqual([
      ['640', '480p (เบาที่สุด)'], ['1280', '720p (แนะนำ)'], ['1920', '1080p (คมชัด)']]);
    expect([...field('Video bitrate').options].map((o) => [o.value, o.text])).toEqual([
      ['0', 'Auto'], ['1500', 'Small file - 1.5 Mbps'], ['3000', 'Standard - 3 Mbps'],
      ['6000', 'Sharp - 6 Mbps'], ['10000', 'High - 10 Mbps']]);
    expect(selectedText(field('Video bitrate'))).toBe('Sharp - 6 Mbps');
    const custom = field('Custom bitrate kbps (500-16000)');
    expect([custom.value, custom.min, custom.max, custom.step]).toEqual(['6000', '500', '16000', '500']);
    expect(field('บันทึกเสียงด้วย').checked).toBe(true);
    expect(field('หยุดอัตโนมัติเมื่อครบ (วินาที, 0 = ปิด)').value).toBe('120');
    expect(field('รูปแบบเลขออเดอร์ (regex, ว่าง = ไม่ตรวจ)').value).toBe('^SO-\\d+$');
    expect(field('รูปแบบเลขออเดอร์ (regex, ว่าง = ไม่ตรวจ)').placeholder).toBe('เช่น ^SO-\\d+$');
    expect(field('ชื่อร้าน / แบรนด์').value).toBe('ร้านสมใจ');
    expect(field('ข้อความเสริม').placeholder).toBe('เช่น Packing proof');
    expect(saveButton().disabled).toBe(true);
    expect(screen.queryByText(DIRTY)).toBeNull();
    expect([...document.querySelectorAll('.settings > .card > h3')].map((h) => h.textContent)).toEqual([
      '📁 ที่จัดเก็บ', '🎥 กล้อง & คุณภาพ', '⚙️ การทำงาน', 'Stamp บนวิดีโอ', '🔔 เสียง', '🕒 ประทับเวลาคลิป (RFC 3161)',
      '🌐 หลายสถานี', '🔄 อัปเดตแอป', '🗑️ ล้างข้อมูล']);
  });

  it('edits the time-stamping authorities and the CA file in the working copy, saved with the rest', async () => {
    answers.save_settings = () => null;
    const { onChange } = renderScreen();
    const authorities = field('ที่อยู่ผู้ให้บริการประทับเวลา (ลองตามลำดับ)');
    expect(authorities.tagName).toBe('TEXTAREA');
    expect(authorities.value).toBe('');
    fireEvent.change(authorities, { target: { value: 'https://tsa.one/tsr\nhttp://tsa.two' } });
    fireEvent.change(field('ไฟล์ CA เพิ่มเติม (PEM, ไม่บังคับ)'), { target: { value: '/etc/tsa-ca.pem' } });
    expect(saveButton().disabled).toBe(false);
    await act(async () => fireEvent.click(saveButton()));
    const saved = calls.find((c) => c.name === 'save_settings').args.settings;
    expect([saved.timestampAuthorities, saved.timestampCaFile]).toEqual(['https://tsa.one/tsr\nhttp://tsa.two', '/etc/tsa-ca.pem']);
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it('has the sounds on by default, and saves the switch and the volume with the rest', async () => {
    answers.save_settings = () => null;
    const { onChange } = renderScreen();
    const sounds = field(SOUND_SWITCH_LABEL);
    const volume = field(SOUND_VOLUME_LABEL);
    expect([sounds.checked, volume.value, volume.disabled]).toEqual([true, '70', false]);
    fireEvent.change(volume, { target: { value: '35' } });
    fireEvent.click(sounds);
    expect(volume.disabled).toBe(true);
    await act(async () => fireEvent.click(saveButton()));
    const saved = calls.find((c) => c.name === 'save_settings').args.settings;
    expect([saved.soundCues, saved.soundVolume]).toEqual([false, 35]);
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it.each([
    [true, true, true],
    [true, false, false],
    [false, true, false],
  ])('with sound recorded %s and the sounds %s, says the sounds are heard in the clip: %s', (recordAudio, soundCues, said) => {
    renderScreen({ ...SAVED, recordAudio, soundCues });
    expect(screen.queryByText(SOUND_IN_CLIP_NOTE, { exact: false }) !== null).toBe(said);
  });

  it('shows "(ยังไม่ได้เลือก)" while no folder is chosen', () => {
    renderScreen({ ...SAVED, saveDir: '' });
    expect(field('โฟลเดอร์เก็บวีดีโอ').value).toBe('(ยังไม่ได้เลือก)');
  });

  it.each([
    ['เก็บวีดีโอกี่วันก่อนลบอัตโนมัติ (0 = ไม่ลบ)', '7', '30'],
    ['หยุดอัตโนมัติเมื่อครบ (วินาที, 0 = ปิด)', '60', '0'],
    ['ชื่อร้าน / แบรนด์', 'ร้าน ก', ''],
    ['Custom bitrate kbps (500-16000)', '4500', ''],
  ])('changing %j to %j marks the screen dirty, changing it back to %j clears it', (label, changed, back) => {
    renderScreen();
    fireEvent.change(field(label), { target: { value: changed } });
    expect(saveButton().disabled).toBe(false);
    expect(screen.getByText(DIRTY).className).toBe('dirty-hint');
    fireEvent.change(field(label), { target: { value: back } });
    expect(saveButton().disabled).toBe(true);
    expect(screen.queryByText(DIRTY)).toBeNull();
  });

  it('the audio box and the lists mark the screen dirty too', () => {
    renderScreen();
    fireEvent.click(field('บันทึกเสียงด้วย'));
    expect(saveButton().disabled).toBe(false);
    fireEvent.click(field('บันทึกเสียงด้วย'));
    fireEvent.change(field('ความละเอียด'), { target: { value: '640' } });
    expect(saveButton().disabled).toBe(false);
  });

  it('emptying the custom bit-rate box sets "Auto"; an unlisted rate leaves the list unselected', () => {
    renderScreen({ ...SAVED, videoBitrateKbps: 6000 });
    const custom = field('Custom bitrate kbps (500-16000)');
    fireEvent.change(custom, { target: { value: '4500' } });
    expect(field('Video bitrate').selectedIndex).toBe(-1);
    fireEvent.change(custom, { target: { value: '' } });
    expect(selectedText(field('Video bitrate'))).toBe('Auto');
    expect(custom.value).toBe('3000');
    fireEvent.change(field('Video bitrate'), { target: { value: '10000' } });
    expect(custom.value).toBe('10000');
  });
});

describe('save', () => {
  it('sends the whole working copy, hands it to the root and reports it', async () => {
    answers.save_settings = () => null;
    const { onChange, onSave, rerender, onDataChanged } = renderScreen();
    fireEvent.change(field('เก็บวีดีโอกี่วันก่อนลบอัตโนมัติ (0 = ไม่ลบ)'), { target: { value: '7' } });
    fireEvent.change(field('ข้อความเสริม'), { target: { value: 'กล่องที่ 1' } });
    fireEvent.click(saveButton());
    await settle();
    const expected = { ...SAVED, retentionDays: 7, stampNote: 'กล่องที่ 1' };
    expect(calls).toEqual([{ name: 'save_settings', args: { settings: expected } }]);
    expect(Object.keys(calls[0].args.settings)).toEqual(Object.keys(DEFAULT_SETTINGS));
    expect(onChange).toHaveBeenCalledWith(expected);
    expect(toasts).toEqual([{ message: 'บันทึกการตั้งค่าแล้ว', type: 'ok' }]);
    rerender(<SettingsScreen settings={onChange.mock.calls[0][0]} onSave={onSave} onDataChanged={onDataChanged} />);
    expect(saveButton().disabled).toBe(true);
  });

  it('a failed save shows nothing, keeps the edits and stays dirty', async () => {
    answers.save_settings = () => { throw 'Permission denied (os error 13)'; };
    const { onChange } = renderScreen();
    fireEvent.change(field('ข้อความเสริม'), { target: { value: 'x' } });
    fireEvent.click(saveButton());
    await settle();
    expect(onChange).not.toHaveBeenCalled();
    expect(toasts).toEqual([]);
    expect(field('ข้อความเสริม').value).toBe('x');
    expect(saveButton().disabled).toBe(false);
  });

  it('a save that answers after the screen is gone still reaches the root', async () => {
    let answer;
    answers.save_settings = () => new Promise((resolve) => { answer = resolve; });
    const { onChange, unmount } = renderScreen();
    fireEvent.change(field('ข้อความเสริม'), { target: { value: 'x' } });
    fireEvent.click(saveButton());
    await settle();
    unmount();
    await act(async () => answer(null));
    expect(onChange).toHaveBeenCalledWith({ ...SAVED, stampNote: 'x' });
  });
});

describe('folder picker', () => {
  it.each([
    ['a chosen folder fills saveDir and marks the screen dirty', async () => '/media/usb/clips', '/media/usb/clips', true],
    ['a cancelled picker changes nothing', async () => null, '/srv/clips', false],
    ['a failed picker changes nothing', async () => { throw 'no dialog'; }, '/srv/clips', false],
  ])('%s', async (_, answer, shown, dirty) => {
    shell.pickFolder.mockImplementation(answer);
    renderScreen();
    fireEvent.click(screen.getByRole('button', { name: 'เลือก…' }));
    await settle();
    expect(shell.pickFolder).toHaveBeenCalledTimes(1);
    expect(field('โฟลเดอร์เก็บวีดีโอ').value).toBe(shown);
    expect(saveButton().disabled).toBe(!dirty);
    expect(calls).toEqual([]);
  });
});

describe('forgetting the kept camera permission', () => {
  it.each([
    ['forgotten', async () => undefined, { message: 'ล้างสิทธิ์กล้องแล้ว — โปรแกรมจะถามอีกครั้งเมื่อเปิดกล้อง', type: 'ok' }],
    ['not forgotten', async () => { throw 'Permission denied'; },
      { message: 'ล้างสิทธิ์กล้องไม่สำเร็จ: Permission denied', type: 'error' }],
  ])('%s: the shell is asked once and the toast says so', async (_, answer, toast) => {
    shell.forgetMediaPermissions.mockReset();
    shell.forgetMediaPermissions.mockImplementation(answer);
    renderScreen();
    fireEvent.click(screen.getByRole('button', { name: 'ล้างสิทธิ์ที่จำไว้' }));
    await settle();
    expect(shell.forgetMediaPermissions).toHaveBeenCalledTimes(1);
    expect(toasts).toEqual([toast]);
    expect(calls).toEqual([]);
    expect(saveButton().disabled).toBe(true);
  });
});

describe('cleanup now', () => {
  it.each([
    ['7', 4, 'ลบวีดีโอเก่าไปแล้ว 4 ไฟล์'],
    ['0', 0, 'ลบวีดีโอเก่าไปแล้ว 0 ไฟล์'],
  ])('with an unsaved retention of %s deletes by that value and reports %j files', async (days, removed, text) => {
    answers.cleanup_old = () => removed;
    const { onDataChanged } = renderScreen();
    fireEvent.change(field('เก็บวีดีโอกี่วันก่อนลบอัตโนมัติ (0 = ไม่ลบ)'), { target: { value: days } });
    fireEvent.click(screen.getByRole('button', { name: '🧹 ลบตอนนี้' }));
    await settle();
    expect(calls).toEqual([{ name: 'cleanup_old', args: { retentionDays: Number(days) } }]);
    expect(toasts).toEqual([{ message: text, type: 'ok' }]);
    expect(onDataChanged).toHaveBeenCalledTimes(1);
  });

  it('a failed cleanup shows nothing and changes no data version', async () => {
    answers.cleanup_old = () => { throw 'database is locked'; };
    const { onDataChanged } = renderScreen();
    fireEvent.click(screen.getByRole('button', { name: '🧹 ลบตอนนี้' }));
    await settle();
    expect(toasts).toEqual([]);
    expect(onDataChanged).not.toHaveBeenCalled();
  });
});

describe('camera lists', () => {
  function fakeMedia({ grant = true, devices = [] } = {}) {
    const stop = vi.fn();
    const media = {
      getUserMedia: vi.fn(async () => {
        if (!grant) throw new DOMException('denied', 'NotAllowedError');
        return { getTracks: () => [{ stop }, { stop }] };
      }),
      enumerateDevices: vi.fn(async () => devices),
    };
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: media });
    return { media, stop };
  }
  const optionTexts = (label) => [...field(label).options].map((o) => o.text);

  it('opens a camera once, stops it at once and lists the cameras in both lists', async () => {
    const { media, stop } = fakeMedia({ devices: [cam('a', ''), mic('m', 'Mic'), cam('b', '')] });
    renderScreen();
    await settle();
    expect(media.getUserMedia).toHaveBeenCalledWith({ video: true });
    expect(stop).toHaveBeenCalledTimes(2);
    for (const label of ['กล้องที่ใช้บันทึก', 'กล้องที่ใช้สแกน QR/บาร์โค้ด']) {
      expect(optionTexts(label)).toEqual(['(กล้องเริ่มต้น)', 'กล้อง 1', 'กล้อง 2']);
      expect(selectedText(field(label))).toBe('(กล้องเริ่มต้น)');
    }
    fireEvent.change(field('กล้องที่ใช้สแกน QR/บาร์โค้ด'), { target: { value: 'b' } });
    expect(saveButton().disabled).toBe(false);
    expect(selectedText(field('กล้องที่ใช้สแกน QR/บาร์โค้ด'))).toBe('กล้อง 2');
  });

  it('a screen left before the camera answers still stops the camera and drops the list', async () => {
    const { media, stop } = fakeMedia({ devices: [cam('a', 'USB Cam')] });
    let grant;
    media.getUserMedia.mockImplementation(() => new Promise((resolve) => { grant = resolve; }));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { unmount } = renderScreen();
    unmount();
    await act(async () => grant({ getTracks: () => [{ stop }] }));
    expect(stop).toHaveBeenCalledTimes(1);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });

  it('lists the cameras even when access is refused', async () => {
    fakeMedia({ grant: false, devices: [cam('a', 'USB Cam')] });
    renderScreen();
    await settle();
    expect(optionTexts('กล้องที่ใช้บันทึก')).toEqual(['(กล้องเริ่มต้น)', 'USB Cam']);
  });

  it('holds only the default camera when nothing can be listed', async () => {
    const { media } = fakeMedia();
    media.enumerateDevices.mockRejectedValue(new Error('no devices'));
    renderScreen();
    await settle();
    expect(optionTexts('กล้องที่ใช้บันทึก')).toEqual(['(กล้องเริ่มต้น)']);
  });
});

describe('clearing', () => {
  const modal = () => document.querySelector('.danger-confirm-modal');
  const phraseBox = () => within(modal()).getByRole('textbox');
  const button = (name) => within(modal()).getByRole('button', { name });

  function open(kind) {
    fireEvent.click(screen.getByRole('button', { name: kind === 'history' ? 'ล้างประวัติ' : 'ลบทั้งหมด' }));
    return modal();
  }

  it.each([
    ['history', 'ยืนยันการล้างประวัติ', 'ระบบจะลบเฉพาะรายการประวัติทั้งหมด ไฟล์วีดีโอในโฟลเดอร์จะยังอยู่',
      'ยืนยันการล้างประวัติ', 'ยืนยันล้างประวัติ', 'btn-warn'],
    ['all', 'ยืนยันการลบทั้งหมด', 'ระบบจะลบทั้งรายการประวัติและไฟล์วีดีโอทุกคลิปถาวร การกระทำนี้ย้อนกลับไม่ได้',
      'ยืนยันการลบข้อมูล', 'ยืนยันลบทั้งหมด', 'btn-danger'],
  ])('the %s dialog: title, explanation, phrase, empty focused field, confirm disabled', (kind, title, detail, phrase, confirm, cls) => {
    renderScreen();
    open(kind);
    expect(within(modal()).getByText(title, { selector: '.modal-head b' })).toBeTruthy();
    expect(modal().querySelector('.danger-confirm-detail').textContent).toBe(detail);
    expect(modal().querySelector('.danger-confirm-label span').textContent).toBe(`พิมพ์คำว่า ${phrase} เพื่อยืนยัน`);
    expect(phraseBox().value).toBe('');
    expect(phraseBox().placeholder).toBe(phrase);
    expect(document.activeElement).toBe(phraseBox());
    expect(button(confirm).className).toBe(cls);
    expect(button(confirm).disabled).toBe(true);
    fireEvent.change(phraseBox(), { target: { value: `  ${phrase}  ` } });
    expect(button(confirm).disabled).toBe(false);
    fireEvent.change(phraseBox(), { target: { value: title === phrase ? 'ยืนยัน' : title } });
    expect(button(confirm).disabled).toBe(true);
  });

  it.each([
    ['ยกเลิก', () => button('ยกเลิก')],
    ['✕', () => button('✕')],
    ['the backdrop', () => document.querySelector('.modal')],
  ])('%s closes the dialog without a command', (_, target) => {
    renderScreen();
    open('all');
    fireEvent.click(target());
    expect(modal()).toBeNull();
    expect(calls).toEqual([]);
  });

  it('clicks inside the dialog do not close it, and Enter without the phrase does nothing', () => {
    renderScreen();
    open('all');
    fireEvent.click(modal());
    fireEvent.click(modal().querySelector('.danger-confirm-detail'));
    fireEvent.submit(modal());
    expect(modal()).not.toBeNull();
    expect(calls).toEqual([]);
  });

  it.each([
    ['history', 'clear_history', 42, 'ล้างประวัติแล้ว 42 รายการ'],
    ['all', 'clear_history_and_files', [3, 2], 'ลบแล้ว: ประวัติ 3 รายการ, ไฟล์วีดีโอ 2 ไฟล์'],
  ])('confirming %s with Enter runs %s, disables the dialog meanwhile, then reports and closes', async (kind, command, answer, text) => {
    let finish;
    answers[command] = () => new Promise((resolve) => { finish = () => resolve(answer); });
    const { onDataChanged } = renderScreen();
    open(kind);
    const phrase = kind === 'history' ? 'ยืนยันการล้างประวัติ' : 'ยืนยันการลบข้อมูล';
    fireEvent.change(phraseBox(), { target: { value: phrase } });
    fireEvent.submit(modal()); // Enter in the field
    await settle();
    expect(calls).toEqual([{ name: command, args: {} }]);
    expect(phraseBox().disabled).toBe(true);
    expect(button('ยกเลิก').disabled).toBe(true);
    expect(button('✕').disabled).toBe(true);
    expect(button('กำลังดำเนินการ…').disabled).toBe(true);
    fireEvent.click(document.querySelector('.modal'));
    fireEvent.submit(modal());
    expect(modal()).not.toBeNull();
    await act(async () => finish());
    expect(calls).toHaveLength(1);
    expect(toasts).toEqual([{ message: text, type: 'ok' }]);
    expect(modal()).toBeNull();
    expect(onDataChanged).toHaveBeenCalledTimes(1);
  });

  it('a failed clearing reports the error and leaves the dialog open for another try', async () => {
    let attempt = 0;
    answers.clear_history_and_files = () => {
      attempt += 1;
      if (attempt === 1) throw 'database is locked';
      return [0, 0];
    };
    const { onDataChanged } = renderScreen();
    open('all');
    fireEvent.change(phraseBox(), { target: { value: 'ยืนยันการลบข้อมูล' } });
    fireEvent.click(button('ยืนยันลบทั้งหมด'));
    await settle();
    expect(toasts).toEqual([{ message: 'ล้างข้อมูลไม่สำเร็จ: database is locked', type: 'error' }]);
    expect(modal()).not.toBeNull();
    expect(phraseBox().disabled).toBe(false);
    expect(phraseBox().value).toBe('ยืนยันการลบข้อมูล');
    expect(onDataChanged).not.toHaveBeenCalled();
    fireEvent.click(button('ยืนยันลบทั้งหมด'));
    await settle();
    expect(toasts[1]).toEqual({ message: 'ลบแล้ว: ประวัติ 0 รายการ, ไฟล์วีดีโอ 0 ไฟล์', type: 'ok' });
    expect(modal()).toBeNull();
  });

  it('a new dialog starts with an empty field', () => {
    renderScreen();
    open('history');
    fireEvent.change(phraseBox(), { target: { value: 'ยืนยันการล้างประวัติ' } });
    fireEvent.click(button('ยกเลิก'));
    open('history');
    expect(phraseBox().value).toBe('');
  });
});
