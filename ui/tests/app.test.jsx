import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { installFakeCore } from './fakeCore.js';
import * as host from '../src/host.js';
import * as shell from '../src/shell.js';
import App from '../src/App.jsx';
import { gateCanCancel } from '../src/operator.js';

vi.mock('../src/host.js', async () => (await import('./fakeCore.js')).hostMockModule());
vi.mock('../src/shell.js', async () => (await import('./fakeCore.js')).shellMockModule());

const START = '▶ เริ่มงาน';
const SAVE_DIR = '/srv/clips';

async function renderAtGate(options) {
  const calls = installFakeCore(host, { ...options, shell });
  const view = render(<App />);
  await screen.findByText('ยินดีต้อนรับ');
  return { calls, ...view };
}

const gateInput = () => document.querySelector('.gate-input');
const startButton = () => screen.getByRole('button', { name: START });
const cancelButton = () => screen.queryByRole('button', { name: 'ยกเลิก' });

async function enterApp(name = 'สมชาย', options = { settings: { saveDir: SAVE_DIR } }) {
  const result = await renderAtGate(options);
  fireEvent.change(gateInput(), { target: { value: name } });
  fireEvent.click(startButton());
  await screen.findByText('Velkor');
  return result;
}

const tabButton = (label) => document.querySelector(`.nav-item[title="${label}"]`);

describe('start-up', () => {
  it('shows only the loading text until the settings arrive', async () => {
    installFakeCore(host, { shell });
    let answer;
    host.invokeCommand.mockImplementation((name) => (name === 'load_settings'
      ? new Promise((resolve) => { answer = resolve; })
      : Promise.resolve(0)));
    render(<App />);
    expect(document.querySelector('.loading').textContent).toBe('กำลังโหลด…');
    expect(document.querySelector('.gate-overlay')).toBeNull();
    await act(async () => answer({ ...(await import('../src/settings.js')).DEFAULT_SETTINGS }));
    expect(document.querySelector('.loading')).toBeNull();
    expect(screen.getByText('ยินดีต้อนรับ')).toBeTruthy();
  });

  it.each([
    [30, [{ name: 'cleanup_old', args: { retentionDays: 30 } }]],
    [1, [{ name: 'cleanup_old', args: { retentionDays: 1 } }]],
    [0, []],
  ])('with retentionDays %i makes these cleanup calls: %j', async (days, expected) => {
    const { calls } = await renderAtGate({ settings: { retentionDays: days } });
    // Let any pending answer run its course before counting.
    await act(async () => {});
    expect(calls.filter((c) => c.name === 'cleanup_old')).toEqual(expected);
    expect(calls.filter((c) => c.name === 'load_settings')).toEqual([{ name: 'load_settings', args: {} }]);
  });

  it('ignores a failing cleanup and a failing version request', async () => {
    const calls = installFakeCore(host, { settings: { retentionDays: 30, saveDir: SAVE_DIR }, shell });
    const answer = host.invokeCommand.getMockImplementation();
    host.invokeCommand.mockImplementation((name, json) => (name === 'cleanup_old'
      ? (calls.push({ name }), Promise.reject('database is locked'))
      : answer(name, json)));
    shell.getAppVersion.mockRejectedValue('no version');
    render(<App />);
    await screen.findByText('ยินดีต้อนรับ');
    fireEvent.change(gateInput(), { target: { value: 'ก' } });
    fireEvent.click(startButton());
    await screen.findByText('Velkor');
    // (the Record screen then asks for the disks' room)
    expect(calls.map((c) => c.name)).toEqual(['load_settings', 'cleanup_old', 'recover_recordings', 'disk_space_for_recording']);
    expect(document.querySelector('.toast')).toBeNull();
    expect(document.querySelector('.sidebar-version')).toBeNull();
  });

  it('drops answers that arrive after App is gone', async () => {
    const calls = installFakeCore(host, { settings: { retentionDays: 30 }, shell });
    let answerSettings;
    let answerVersion;
    host.invokeCommand.mockImplementation((name, json) => {
      calls.push({ name, args: JSON.parse(json) });
      return name === 'load_settings' ? new Promise((resolve) => { answerSettings = resolve; }) : Promise.resolve(0);
    });
    shell.getAppVersion.mockImplementation(() => new Promise((resolve) => { answerVersion = resolve; }));
    const errors = vi.spyOn(console, 'error');
    const { unmount } = render(<App />);
    unmount();
    await act(async () => {
      answerSettings({ retentionDays: 30, saveDir: '' });
      answerVersion('9.9.9');
    });
    expect(calls.map((c) => c.name)).toEqual(['load_settings']);
    expect(errors).not.toHaveBeenCalled();
  });

  it('shows the version in the sidebar with a leading v', async () => {
    await enterApp();
    expect(document.querySelector('.sidebar-version').textContent).toBe('v0.1.5');
  });
});

describe('operator gate', () => {
  it.each([
    [false, '', false],
    [false, 'สมชาย', false], // the prompt at start cannot be skipped
    [true, '', false], // nobody to fall back to
    [true, 'สมชาย', true],
  ])('opened from the sidebar: %s, operator "%s" -> cancel allowed: %s', (fromSidebar, operator, allowed) => {
    expect(gateCanCancel(fromSidebar, operator)).toBe(allowed);
  });

  it('first start: empty input, no cancel, start disabled until a non-blank name', async () => {
    await renderAtGate();
    expect(gateInput().value).toBe('');
    expect(gateInput().placeholder).toBe('ชื่อผู้แพ็ก…');
    expect(document.activeElement).toBe(gateInput());
    expect(cancelButton()).toBeNull();
    expect(startButton().disabled).toBe(true);
    fireEvent.change(gateInput(), { target: { value: '   ' } });
    expect(startButton().disabled).toBe(true);
    fireEvent.submit(gateInput().form); // Enter with a blank name does nothing
    expect(screen.getByText('ยินดีต้อนรับ')).toBeTruthy();
    fireEvent.change(gateInput(), { target: { value: 'x' } });
    expect(startButton().disabled).toBe(false);
  });

  it('later start: the stored name is filled in and Enter confirms it unchanged', async () => {
    window.localStorage.setItem('operator', 'สมหญิง');
    await renderAtGate({ settings: { saveDir: SAVE_DIR } });
    expect(gateInput().value).toBe('สมหญิง');
    expect(cancelButton()).toBeNull(); // the start-up prompt cannot be skipped
    fireEvent.submit(gateInput().form);
    await screen.findByText('Velkor');
    expect(document.querySelector('.operator-name').textContent).toBe('สมหญิง');
    expect(window.localStorage.getItem('operator')).toBe('สมหญิง');
  });

  it('trims the name before storing and showing it', async () => {
    await enterApp('  somchai  ');
    expect(document.querySelector('.operator-name').textContent).toBe('somchai');
    expect(document.querySelector('.operator-avatar').textContent).toBe('S');
    expect(window.localStorage.getItem('operator')).toBe('somchai');
    expect(document.querySelector('.operator-chip').title).toBe('ผู้แพ็ก: somchai — คลิกเพื่อเปลี่ยน');
  });

  it('from the sidebar: current name filled in, cancel keeps everything, confirm replaces it', async () => {
    await enterApp('สมชาย');
    fireEvent.click(document.querySelector('.operator-chip'));
    expect(document.querySelector('.app')).toBeNull(); // the application view is unmounted
    expect(gateInput().value).toBe('สมชาย');
    fireEvent.change(gateInput(), { target: { value: 'มานี' } });
    fireEvent.click(cancelButton());
    expect(document.querySelector('.operator-name').textContent).toBe('สมชาย');
    expect(window.localStorage.getItem('operator')).toBe('สมชาย');

    fireEvent.click(document.querySelector('.operator-chip'));
    fireEvent.change(gateInput(), { target: { value: ' มานี ' } });
    fireEvent.click(startButton());
    expect(document.querySelector('.operator-name').textContent).toBe('มานี');
    expect(window.localStorage.getItem('operator')).toBe('มานี');

    // Each opening from the chip is a new request that may be cancelled.
    fireEvent.click(document.querySelector('.operator-chip'));
    expect(cancelButton()).not.toBeNull();
  });
});

describe('sidebar and set-up notice', () => {
  it('lists the five tabs in order with labels as tooltips, record current', async () => {
    await enterApp();
    const items = [...document.querySelectorAll('.nav-item')];
    expect(items.map((b) => [b.querySelector('.nav-icon').textContent, b.querySelector('.nav-label').textContent, b.title]))
      .toEqual([
        ['⏺', 'บันทึก', 'บันทึก'],
        ['D', 'Dashboard', 'Dashboard'],
        ['🗂', 'ประวัติ', 'ประวัติ'],
        ['📖', 'คู่มือ', 'คู่มือ'],
        ['⚙️', 'ตั้งค่า', 'ตั้งค่า'],
      ]);
    expect(items.map((b) => b.classList.contains('active'))).toEqual([true, false, false, false, false]);
  });

  it.each([
    ['บันทึก', true],
    ['Dashboard', true],
    ['ประวัติ', true],
    ['คู่มือ', false],
    ['ตั้งค่า', false],
  ])('with no save folder, tab %s shows the set-up notice: %s', async (label, notice) => {
    await enterApp('ก', { settings: { saveDir: '' } });
    fireEvent.click(tabButton(label));
    expect(tabButton(label).classList.contains('active')).toBe(true);
    expect(Boolean(document.querySelector('.setup-warn'))).toBe(notice);
    expect(document.querySelector('.badge-dot').closest('.nav-item').title).toBe('ตั้งค่า');
  });

  it('the notice reads as written and its button opens Settings', async () => {
    await enterApp('ก', { settings: { saveDir: '' } });
    const notice = document.querySelector('.setup-warn');
    expect(notice.textContent).toBe('📂ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวีดีโอไปที่แท็บ “ตั้งค่า” เพื่อเลือกที่จัดเก็บก่อนเริ่มใช้งานไปที่ตั้งค่า');
    expect(notice.querySelector('b').textContent).toBe('ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวีดีโอ');
    fireEvent.click(screen.getByRole('button', { name: 'ไปที่ตั้งค่า' }));
    expect(tabButton('ตั้งค่า').classList.contains('active')).toBe(true);
    expect(document.querySelector('.setup-warn')).toBeNull();
  });

  it('with a save folder there is no dot and no notice on any tab', async () => {
    await enterApp();
    expect(document.querySelector('.badge-dot')).toBeNull();
    for (const label of ['บันทึก', 'Dashboard', 'ประวัติ', 'คู่มือ', 'ตั้งค่า']) {
      fireEvent.click(tabButton(label));
      expect(document.querySelector('.setup-warn')).toBeNull();
      expect(document.querySelector('.content').children).toHaveLength(1);
    }
  });

  it('shows "?" in the avatar while no operator name is known', async () => {
    // Reachable only through the sidebar component itself: the gate never lets an empty name through.
    const { default: Sidebar } = await import('../src/Sidebar.jsx');
    render(<Sidebar tab="record" onSelect={() => {}} saveDirMissing={false} operator="" version="" onOperatorClick={() => {}} />);
    expect(document.querySelector('.operator-avatar').textContent).toBe('?');
    expect(document.querySelector('.sidebar-version')).toBeNull();
  });
});

describe('toasts in the page', () => {
  it('are shown over the application view and survive opening the gate', async () => {
    await enterApp();
    const { showToast } = await import('../src/toast.js');
    act(() => { showToast('ทดสอบ', 'warn'); });
    fireEvent.click(document.querySelector('.operator-chip'));
    expect(document.querySelector('.toast').textContent).toBe('⚠️ทดสอบ');
  });
});

describe('guide', () => {
  it('opens without a save folder and shows the head card and five sections', async () => {
    await enterApp('ก', { settings: { saveDir: '' } });
    fireEvent.click(tabButton('คู่มือ'));
    await waitFor(() => expect(document.querySelector('.guide')).not.toBeNull());
    expect(document.querySelectorAll('.guide > .card')).toHaveLength(6);
    expect(document.querySelector('.guide-head h1').textContent).toBe('📖 คู่มือการใช้งาน');
  });
});

// Commands run one at a time in the core, so a save of Settings can answer
// late; the screen may be left and opened again before it does.
describe('settings saved while the core is busy', () => {
  const NOTE = 'ข้อความเสริม';
  const DIRTY = 'มีการเปลี่ยนแปลงที่ยังไม่บันทึก';
  const saveButton = () => screen.getByRole('button', { name: '💾 บันทึกการตั้งค่า' });

  // save_settings answers only when the test says so; the rest as before.
  async function enterWithHeldSaves() {
    const { calls } = await enterApp();
    const held = [];
    const core = host.invokeCommand.getMockImplementation();
    host.invokeCommand.mockImplementation((name, json) => {
      if (name !== 'save_settings') return core(name, json);
      calls.push({ name, args: JSON.parse(json) });
      return new Promise((resolve, reject) => held.push({ resolve, reject }));
    });
    return { calls, held };
  }
  const reopenSettings = () => {
    fireEvent.click(tabButton('คู่มือ'));
    fireEvent.click(tabButton('ตั้งค่า'));
  };
  const saveNote = (text) => {
    fireEvent.change(screen.getByLabelText(NOTE), { target: { value: text } });
    fireEvent.click(saveButton());
  };

  it('a reopened screen shows the last save, before and after its answer, and a next save keeps it', async () => {
    const { calls, held } = await enterWithHeldSaves();
    fireEvent.click(tabButton('ตั้งค่า'));
    saveNote('กล่อง A');
    reopenSettings();
    expect(screen.getByLabelText(NOTE).value).toBe('กล่อง A');
    expect(saveButton().disabled).toBe(true);
    expect(screen.queryByText(DIRTY)).toBeNull();

    await act(async () => held[0].resolve(null));
    expect(screen.getByLabelText(NOTE).value).toBe('กล่อง A');
    expect(saveButton().disabled).toBe(true);

    // Left and reopened again while a second save is out: the second shows.
    saveNote('กล่อง B');
    reopenSettings();
    expect(screen.getByLabelText(NOTE).value).toBe('กล่อง B');
    fireEvent.change(screen.getByLabelText('เก็บวีดีโอกี่วันก่อนลบอัตโนมัติ (0 = ไม่ลบ)'), { target: { value: '7' } });
    fireEvent.click(saveButton());
    const sent = calls.filter((c) => c.name === 'save_settings').map((c) => c.args.settings);
    expect(sent.map((s) => [s.stampNote, s.retentionDays])).toEqual([['กล่อง A', 90], ['กล่อง B', 90], ['กล่อง B', 7]]);
    await act(async () => { held[1].resolve(null); held[2].resolve(null); });
    reopenSettings();
    expect(screen.getByLabelText(NOTE).value).toBe('กล่อง B');
    expect(saveButton().disabled).toBe(true);
  });

  it('a late save that fails leaves the reopened screen holding its values as unsaved edits', async () => {
    const { held } = await enterWithHeldSaves();
    fireEvent.click(tabButton('ตั้งค่า'));
    saveNote('กล่อง A');
    reopenSettings();
    await act(async () => held[0].reject('Permission denied (os error 13)'));
    expect(screen.getByLabelText(NOTE).value).toBe('กล่อง A');
    expect(saveButton().disabled).toBe(false);
    expect(screen.getByText(DIRTY)).toBeTruthy();
    // The rest of the page still works with the values the core holds.
    reopenSettings();
    expect(screen.getByLabelText(NOTE).value).toBe('');
  });
});
