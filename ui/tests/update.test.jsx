// The update bar and the update section, with the shell's updater mocked.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import * as host from '../src/host.js';
import * as shell from '../src/shell.js';
import * as updater from '../src/update/updater.js';
import { TOAST_EVENT } from '../src/toast.js';
import { shortNotes } from '../src/update/updateText.js';
import UpdateBar from '../src/update/UpdateBar.jsx';
import UpdateCard from '../src/update/UpdateCard.jsx';
import App from '../src/App.jsx';
import { installFakeCore } from './fakeCore.js';

vi.mock('../src/host.js', async () => (await import('./fakeCore.js')).hostMockModule());
vi.mock('../src/shell.js', async () => (await import('./fakeCore.js')).shellMockModule());
vi.mock('../src/update/updater.js', async () => (await import('./fakeCore.js')).updaterMockModule());

const NOTES_120 = 'ก'.repeat(60) + 'abcdefghij'.repeat(6);
const LATER = 'ภายหลัง';
const UPDATE_NOW = '⬇️ อัปเดตเลย';

let toasts;
const recordToast = (event) => toasts.push({ message: event.detail.message, type: event.detail.type });
beforeEach(() => {
  toasts = [];
  window.addEventListener(TOAST_EVENT, recordToast);
  shell.getAppVersion.mockReset();
  shell.getAppVersion.mockResolvedValue('0.1.5');
  updater.checkForUpdate.mockReset();
  updater.installUpdate.mockReset();
});
afterEach(() => window.removeEventListener(TOAST_EVENT, recordToast));

// An install the test drives: report(percent), then succeed() or failWith(text).
function controlledInstall() {
  const control = {};
  updater.installUpdate.mockImplementation((update, onProgress) => new Promise((resolve, reject) => {
    Object.assign(control, { update, report: onProgress, succeed: resolve, failWith: reject });
  }));
  return control;
}

const info = (over = {}) => ({ version: '0.1.6', notes: '', mandatory: false, ...over });

describe('shortNotes', () => {
  it.each([
    ['', ''],
    ['   แก้บั๊ก  \n', 'แก้บั๊ก'],
    ['x'.repeat(90), 'x'.repeat(90)],
    ['x'.repeat(91), `${'x'.repeat(90)}…`],
    [NOTES_120, `${NOTES_120.slice(0, 90)}…`],
    [`  ${'😀'.repeat(95)}`, `${'😀'.repeat(90)}…`],
  ])('%j → %j', (notes, shown) => expect(shortNotes(notes)).toBe(shown));
});

describe('UpdateBar', () => {
  it.each([
    [true, false],
    [false, true],
  ])('with mandatory %j the "ภายหลัง" button is shown: %j', (mandatory, shown) => {
    render(<UpdateBar update={{ handle: 1 }} info={info({ mandatory })} onDismiss={() => {}} />);
    expect(screen.queryByRole('button', { name: LATER }) !== null).toBe(shown);
    expect(screen.getByRole('button', { name: UPDATE_NOW })).toBeTruthy();
  });

  it('shows the version with a "v" and 120-character notes cut to 90 and "…"', () => {
    render(<UpdateBar update={{ handle: 1 }} info={info({ notes: NOTES_120 })} onDismiss={() => {}} />);
    expect(document.querySelector('.update-text').textContent)
      .toBe(`มีเวอร์ชันใหม่ v0.1.6 พร้อมให้อัปเดต — ${NOTES_120.slice(0, 90)}…`);
  });

  it('"ภายหลัง" calls onDismiss', () => {
    const onDismiss = vi.fn();
    render(<UpdateBar update={{ handle: 1 }} info={info()} onDismiss={onDismiss} />);
    fireEvent.click(screen.getByRole('button', { name: LATER }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it('goes through downloading and installing with the percent', async () => {
    const install = controlledInstall();
    render(<UpdateBar update={{ handle: 1 }} info={info()} onDismiss={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: UPDATE_NOW }));
    expect(install.update).toEqual({ handle: 1 });
    expect(document.querySelector('.update-progress-text').textContent).toBe('กำลังดาวน์โหลด 0%');
    expect(screen.queryByRole('button')).toBeNull();
    act(() => install.report(42));
    expect(document.querySelector('.update-progress-text').textContent).toBe('กำลังดาวน์โหลด 42%');
    expect(document.querySelector('.update-fill').style.width).toBe('42%');
    act(() => install.report(100));
    expect(document.querySelector('.update-progress-text').textContent)
      .toBe('กำลังติดตั้ง — โปรแกรมจะปิดและเปิดใหม่อัตโนมัติ');
  });

  it('on failure shows the error beside the offer, keeps the install button and raises a toast', async () => {
    const install = controlledInstall();
    render(<UpdateBar update={{ handle: 1 }} info={info({ notes: 'แก้บั๊ก' })} onDismiss={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: UPDATE_NOW }));
    await act(async () => install.failWith('Connection refused'));
    expect(document.querySelector('.update-text').textContent)
      .toBe('มีเวอร์ชันใหม่ v0.1.6 พร้อมให้อัปเดต — แก้บั๊ก · Connection refused');
    expect(document.querySelector('.update-error').textContent).toBe(' · Connection refused');
    expect(toasts).toEqual([{ message: 'อัปเดตไม่สำเร็จ: Connection refused', type: 'error' }]);
    // Trying again empties the error text.
    fireEvent.click(screen.getByRole('button', { name: UPDATE_NOW }));
    expect(updater.installUpdate).toHaveBeenCalledTimes(2);
    expect(document.querySelector('.update-error')).toBeNull();
  });
});

describe('UpdateCard', () => {
  const CHECK = 'ตรวจสอบอัปเดต';
  const INSTALL_NOW = '⬇️ อัปเดตตอนนี้';

  async function renderCard() {
    render(<UpdateCard />);
    await screen.findByText('0.1.5');
  }

  it('shows the running version without "v", and "…" while it is unknown or failed', async () => {
    await renderCard();
    expect(document.querySelector('.update-card-row').textContent).toBe('เวอร์ชันปัจจุบัน: 0.1.5');
    document.body.innerHTML = '';
    shell.getAppVersion.mockRejectedValue('no host');
    render(<UpdateCard />);
    await act(async () => {});
    expect(document.querySelector('.update-card-version').textContent).toBe('…');
  });

  it('a found update shows its whole notes, a toast and the time of the check', async () => {
    updater.checkForUpdate.mockResolvedValue({ update: { handle: 2 }, info: info({ notes: NOTES_120 }) });
    await renderCard();
    fireEvent.click(screen.getByRole('button', { name: CHECK }));
    expect(screen.getByText('กำลังตรวจสอบ…')).toBeTruthy();
    await screen.findByRole('button', { name: INSTALL_NOW });
    expect(document.querySelector('.update-card-found').textContent).toBe(`🎉 มีเวอร์ชันใหม่ 0.1.6 — ${NOTES_120}`);
    expect(toasts).toEqual([{ message: 'พบเวอร์ชันใหม่ 0.1.6', type: 'info' }]);
    expect(document.querySelector('.update-last-check').textContent).toMatch(/^ตรวจล่าสุด \S/);
  });

  it('no update: the ok toast, back to the button', async () => {
    updater.checkForUpdate.mockResolvedValue(null);
    await renderCard();
    fireEvent.click(screen.getByRole('button', { name: CHECK }));
    await screen.findByRole('button', { name: CHECK });
    expect(toasts).toEqual([{ message: 'ใช้เวอร์ชันล่าสุดอยู่แล้ว', type: 'ok' }]);
    expect(document.querySelector('.update-last-check')).not.toBeNull();
  });

  it('a failed check (no network) shows the failure toast, not "ใช้เวอร์ชันล่าสุดอยู่แล้ว", and no check time', async () => {
    updater.checkForUpdate.mockRejectedValue('Host updates.velkor.app not found');
    await renderCard();
    fireEvent.click(screen.getByRole('button', { name: CHECK }));
    await screen.findByRole('button', { name: CHECK });
    expect(toasts).toEqual([{ message: 'ตรวจสอบอัปเดตไม่สำเร็จ: Host updates.velkor.app not found', type: 'error' }]);
    expect(document.querySelector('.update-last-check')).toBeNull();
  });

  it('installs with the percent, and returns to the offer when the install fails', async () => {
    updater.checkForUpdate.mockResolvedValue({ update: { handle: 2 }, info: info() });
    const install = controlledInstall();
    await renderCard();
    fireEvent.click(screen.getByRole('button', { name: CHECK }));
    fireEvent.click(await screen.findByRole('button', { name: INSTALL_NOW }));
    expect(install.update).toEqual({ handle: 2 });
    const text = () => document.querySelector('.update-card-progress .muted').textContent;
    expect(text()).toBe('กำลังดาวน์โหลด 0%');
    act(() => install.report(63));
    expect(text()).toBe('กำลังดาวน์โหลด 63%');
    act(() => install.report(100));
    expect(text()).toBe('กำลังติดตั้ง แอปจะรีสตาร์ทอัตโนมัติ…');
    await act(async () => install.failWith('Permission denied (os error 13)'));
    expect(screen.getByRole('button', { name: INSTALL_NOW })).toBeTruthy();
    expect(toasts.at(-1)).toEqual({ message: 'ติดตั้งอัปเดตไม่สำเร็จ: Permission denied (os error 13)', type: 'error' });
  });
});

describe('the start-up check in App', () => {
  async function enterApp() {
    installFakeCore(host, { settings: { saveDir: '/srv/clips' }, shell });
    render(<App />);
    await screen.findByText('ยินดีต้อนรับ');
    fireEvent.change(document.querySelector('.gate-input'), { target: { value: 'สมชาย' } });
    fireEvent.click(screen.getByRole('button', { name: '▶ เริ่มงาน' }));
    await screen.findByText('Velkor');
    await act(async () => {});
  }

  it('shows the bar above the content for an offered update, until "ภายหลัง" for this run', async () => {
    updater.checkForUpdate.mockResolvedValue({ update: { handle: 1 }, info: info({ notes: 'แก้บั๊ก' }) });
    await enterApp();
    const bar = document.querySelector('.main-col > .update-bar');
    expect(bar).not.toBeNull();
    expect(bar.nextElementSibling.classList.contains('content')).toBe(true);
    expect(updater.checkForUpdate).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: LATER }));
    expect(document.querySelector('.update-bar')).toBeNull();
    // Changing tabs does not bring it back.
    fireEvent.click(document.querySelector('.nav-item[title="ประวัติ"]'));
    expect(document.querySelector('.update-bar')).toBeNull();
  });

  it.each([
    ['no update', () => updater.checkForUpdate.mockResolvedValue(null)],
    ['a failed check', () => updater.checkForUpdate.mockRejectedValue('Connection refused')],
  ])('shows nothing after %s', async (_, arrange) => {
    arrange();
    await enterApp();
    expect(document.querySelector('.update-bar')).toBeNull();
    expect(toasts).toEqual([]);
  });
});
