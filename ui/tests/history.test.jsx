import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import * as host from '../src/host.js';
import { STATION_COMMANDS, stationAnswer } from './fakeCore.js';
import HistoryScreen from '../src/screens/HistoryScreen.jsx';
import { TOAST_EVENT } from '../src/toast.js';

vi.mock('../src/host.js', async () => (await import('./fakeCore.js')).hostMockModule());

const RECORDS = [
  { id: 3, order_no: 'SO-1003', file_path: '/clips/2026-12-14/SO-1003.mp4', started_at: '2026-12-14T10:15:00+07:00', duration_sec: 12, file_size_mb: 0.4, scan_method: 'scanner', operator: 'สมชาย' },
  { id: 2, order_no: 'SO-1002', file_path: '/clips/2026-12-13/SO-1002.mp4', started_at: '2026-12-13T09:00:00+07:00', duration_sec: 8, file_size_mb: 1.2, scan_method: 'keyboard', operator: '' },
];
const STATS = {
  total_records: 2, today_records: 1, total_duration_sec: 20, total_size_mb: 1.6, avg_duration_sec: 10,
  unique_operators: 1, by_operator: [], by_day: [],
};

// A core that answers at once from `answers` (name → value or function of the
// arguments; a function may throw to reject) and records each call.
function fakeCore(answers = {}) {
  const calls = [];
  const table = { search_history: RECORDS, dashboard_stats: STATS, ...answers };
  host.invokeCommand.mockReset();
  host.invokeCommand.mockImplementation(async (name, argsJson) => {
    if (STATION_COMMANDS.has(name)) return stationAnswer(name);
    const args = JSON.parse(argsJson);
    calls.push({ name, args });
    const answer = table[name];
    return typeof answer === 'function' ? answer(args) : answer;
  });
  return calls;
}

// A core whose answers are handed out by the test, one per call.
function deferredCore() {
  const pending = [];
  host.invokeCommand.mockReset();
  host.invokeCommand.mockImplementation((name, argsJson) => STATION_COMMANDS.has(name) ? Promise.resolve(stationAnswer(name)) : new Promise((resolve, reject) => {
    pending.push({ name, args: JSON.parse(argsJson), resolve, reject });
  }));
  return pending;
}

let toasts;
const onToast = (e) => toasts.push([e.detail.type, e.detail.message]);
beforeEach(() => {
  toasts = [];
  window.addEventListener(TOAST_EVENT, onToast);
});
afterEach(() => window.removeEventListener(TOAST_EVENT, onToast));

const settle = () => act(async () => {});
const searchField = () => document.querySelector('.search-input');
const dateInputs = () => document.querySelectorAll('.date-field input');
const countLine = () => document.querySelector('.result-head').textContent;
const button = (name) => screen.getByRole('button', { name });
const tableCells = () => [...document.querySelectorAll('.history-table tbody tr')].map((tr) =>
  [...tr.querySelectorAll('td')].map((td) => td.textContent));
const searches = (calls) => calls.filter((c) => c.name === 'search_history').map((c) => c.args);
const EMPTY = { query: '', dateFrom: '', dateTo: '' };

async function renderScreen(answers) {
  const calls = fakeCore(answers);
  const view = render(<HistoryScreen refreshKey={0} />);
  await settle();
  return { calls, view };
}

describe('listing', () => {
  it('on opening searches all dates with an empty query, then loads the statistics once', async () => {
    const { calls } = await renderScreen();
    expect(calls).toEqual([{ name: 'search_history', args: EMPTY }, { name: 'dashboard_stats', args: {} }]);
    expect(document.querySelector('.dashboard-grid .stat-value').textContent).toBe('2');
    expect(countLine()).toBe('พบ 2 รายการ');
  });

  it('shows each record in seven columns, in the order the core sent, with "—" for an empty operator', async () => {
    await renderScreen();
    const headers = [...document.querySelectorAll('.history-table th')].map((th) => th.textContent);
    expect(headers).toEqual(['เลขคำสั่งซื้อ', 'วันเวลา', 'ความยาว', 'ขนาด', 'วิธี', 'ผู้แพ็ก', '']);
    const cells = tableCells();
    expect(cells.map((c) => c.length)).toEqual([7, 7]);
    expect(cells[0].slice(0, 1).concat(cells[0].slice(2, 6))).toEqual(['SO-1003', '12s', '0.4 MB', 'scanner', 'สมชาย']);
    expect(cells[1].slice(0, 1).concat(cells[1].slice(2, 6))).toEqual(['SO-1002', '8s', '1.2 MB', 'keyboard', '—']);
    expect(cells[0][1]).toBe(new Date('2026-12-14T10:15:00+07:00').toLocaleString('th-TH'));
    expect(document.querySelector('.history-table td.mono.strong').textContent).toBe('SO-1003');
    expect(document.querySelector('.history-table .tag').textContent).toBe('scanner');
  });

  it('marks a clip the camera cut short and its seconds of black or frozen picture, in the row and its check', async () => {
    const marked = [
      { ...RECORDS[0], cut_short: true, bad_picture_sec: 4 },
      { ...RECORDS[1], cut_short: false, bad_picture_sec: 0 },
    ];
    await renderScreen({ search_history: marked, verify_recording: { status: 'matches' } });
    const cells = tableCells();
    expect(cells[0][2]).toBe('12s✂ ตัดสั้นภาพมืด/ค้าง 4 วินาที');
    expect(cells[1][2]).toBe('8s');
    const first = document.querySelectorAll('.history-table tbody tr')[0];
    fireEvent.click(within(first).getByRole('button', { name: '🔍' }));
    await settle();
    expect([...first.querySelectorAll('.clip-mark-note')].map((e) => e.textContent))
      .toEqual(['✂ ตัดสั้น: กล้องหลุดระหว่างบันทึก', 'ภาพมืด/ค้าง 4 วินาที']);
  });

  it('with no match shows 0 and one cell across all columns reading "— ไม่พบรายการ —"', async () => {
    await renderScreen({ search_history: [] });
    expect(countLine()).toBe('พบ 0 รายการ');
    const empty = document.querySelector('.history-table td.empty');
    expect(empty.textContent).toBe('— ไม่พบรายการ —');
    expect(empty.colSpan).toBe(7);
  });

  it('keeps the rows and the statistics when a search fails, and shows no message', async () => {
    let fail = false;
    const { calls } = await renderScreen({
      search_history: () => { if (fail) throw 'database is locked'; return RECORDS; },
    });
    fail = true;
    fireEvent.click(button('ค้นหา'));
    await settle();
    expect(calls.map((c) => c.name)).toEqual(['search_history', 'dashboard_stats', 'search_history']);
    expect(countLine()).toBe('พบ 2 รายการ');
    expect(document.querySelector('.dashboard')).not.toBeNull();
    expect(toasts).toEqual([]);
  });

  it('falls back to the loading card with the ellipsis character when the statistics fail', async () => {
    await renderScreen({ dashboard_stats: () => { throw 'no such table: records'; } });
    const cards = document.querySelectorAll('.dashboard-grid .stat-card');
    expect(cards).toHaveLength(1);
    expect(cards[0].textContent).toBe('กำลังโหลด Dashboard…');
    expect(countLine()).toBe('พบ 2 รายการ');
  });

  it('keeps the old statistics on show while a new search runs', async () => {
    const pending = deferredCore();
    render(<HistoryScreen refreshKey={0} />);
    await act(async () => pending[0].resolve(RECORDS));
    await act(async () => pending[1].resolve(STATS));
    fireEvent.click(button('ค้นหา'));
    expect(document.querySelector('.dashboard')).not.toBeNull();
    await act(async () => pending[2].resolve([]));
    expect(countLine()).toBe('พบ 0 รายการ');
    expect(document.querySelector('.dashboard')).not.toBeNull();
  });
});

describe('searching', () => {
  it('searches on Enter in the search field, and not when only a date changes', async () => {
    const { calls } = await renderScreen();
    fireEvent.change(searchField(), { target: { value: '100' } });
    fireEvent.change(dateInputs()[0], { target: { value: '2026-12-01' } });
    await settle();
    expect(searches(calls)).toEqual([EMPTY]);
    fireEvent.keyDown(searchField(), { key: 'Enter' });
    await settle();
    expect(searches(calls)).toEqual([EMPTY, { query: '100', dateFrom: '2026-12-01', dateTo: '' }]);
    // Each search reloads the statistics.
    expect(calls.filter((c) => c.name === 'dashboard_stats')).toHaveLength(2);
  });

  it('searches with the three fields on "ค้นหา" and reruns the search when refreshKey changes', async () => {
    const { calls, view } = await renderScreen();
    fireEvent.change(dateInputs()[0], { target: { value: '2026-12-01' } });
    fireEvent.change(dateInputs()[1], { target: { value: '2026-12-31' } });
    fireEvent.click(button('ค้นหา'));
    await settle();
    view.rerender(<HistoryScreen refreshKey={1} />);
    await settle();
    const dated = { query: '', dateFrom: '2026-12-01', dateTo: '2026-12-31' };
    expect(searches(calls)).toEqual([EMPTY, dated, dated]);
  });

  it('"ล้าง" empties the three fields and searches again with them empty', async () => {
    const { calls } = await renderScreen();
    fireEvent.change(searchField(), { target: { value: 'SO' } });
    fireEvent.change(dateInputs()[0], { target: { value: '2026-12-01' } });
    fireEvent.change(dateInputs()[1], { target: { value: '2026-12-02' } });
    fireEvent.click(button('ล้าง'));
    await settle();
    expect([searchField().value, dateInputs()[0].value, dateInputs()[1].value]).toEqual(['', '', '']);
    expect(searches(calls)).toEqual([EMPTY, EMPTY]);
  });
});

describe('exports', () => {
  it.each([
    ['Export CSV', 'export_evidence', '/clips/Exports/evidence.csv', ['ok', 'Export หลักฐานแล้ว: /clips/Exports/evidence.csv']],
    ['Export ZIP', 'export_evidence_zip_checked', { path: '/clips/Exports/evidence.zip', clips: 2, changed_clips: 0, clips_hashed_at_export: 0 },
      ['ok', 'Export ZIP แล้ว: /clips/Exports/evidence.zip · คลิปที่ไม่ตรงกับตอนบันทึก 0 ไฟล์']],
    ['Export ZIP', 'export_evidence_zip_checked', { path: '/clips/Exports/evidence.zip', clips: 2, changed_clips: 1, clips_hashed_at_export: 0 },
      ['warn', 'Export ZIP แล้ว: /clips/Exports/evidence.zip · คลิปที่ไม่ตรงกับตอนบันทึก 1 ไฟล์']],
  ])('%s exports what the fields say, not what the table shows, and names the file', async (label, command, path, toast) => {
    const { calls } = await renderScreen({ [command]: path });
    fireEvent.change(searchField(), { target: { value: 'SO-10' } });
    fireEvent.change(dateInputs()[1], { target: { value: '2026-12-13' } });
    fireEvent.click(button(label));
    await settle();
    expect(calls.filter((c) => c.name === command)).toEqual([{ name: command, args: { query: 'SO-10', dateFrom: '', dateTo: '2026-12-13' } }]);
    expect(toasts).toEqual([toast]);
  });

  it.each([
    ['Export CSV', 'export_evidence', ['error', 'Export ไม่สำเร็จ: No such file or directory (os error 2)']],
    ['Export ZIP', 'export_evidence_zip_checked', ['error', 'Export ZIP ไม่สำเร็จ: No such file or directory (os error 2)']],
  ])('%s failing shows the error toast with the core\'s text', async (label, command, toast) => {
    await renderScreen({ [command]: () => { throw 'No such file or directory (os error 2)'; } });
    fireEvent.click(button(label));
    await settle();
    expect(toasts).toEqual([toast]);
    expect(button(label).disabled).toBe(false);
  });

  it('runs both exports at once, each busy with its own label until its own answer', async () => {
    const pending = deferredCore();
    render(<HistoryScreen refreshKey={0} />);
    await act(async () => pending[0].resolve([]));
    await act(async () => pending[1].resolve(STATS));
    fireEvent.click(button('Export ZIP'));
    fireEvent.click(button('Export CSV'));
    expect(button('Exporting ZIP...').disabled).toBe(true);
    expect(button('กำลัง Export…').disabled).toBe(true);
    const zip = pending.find((p) => p.name === 'export_evidence_zip_checked');
    const csv = pending.find((p) => p.name === 'export_evidence');
    await act(async () => csv.resolve('/x/evidence.csv'));
    expect(button('Export CSV').disabled).toBe(false);
    expect(button('Exporting ZIP...').disabled).toBe(true);
    await act(async () => zip.reject('disk full'));
    expect(button('Export ZIP').disabled).toBe(false);
    expect(toasts).toEqual([['ok', 'Export หลักฐานแล้ว: /x/evidence.csv'], ['error', 'Export ZIP ไม่สำเร็จ: disk full']]);
  });
});

describe('player and folder', () => {
  it('"▶ ดู" opens the player on the row\'s file; clicks inside stay open; the backdrop and "✕" close it', async () => {
    await renderScreen();
    const firstRow = document.querySelector('.history-table tbody tr');
    fireEvent.click(within(firstRow).getByRole('button', { name: '▶ ดู' }));
    const video = document.querySelector('.modal .modal-body video.player');
    expect(video.getAttribute('src')).toBe('velkor-file://localhost/%2Fclips%2F2026-12-14%2FSO-1003.mp4');
    expect(video.controls).toBe(true);
    expect(video.autoplay).toBe(true);
    expect(document.querySelector('.modal-head .mono').textContent).toBe('SO-1003');
    expect(document.querySelector('.modal-sub').textContent).toBe(new Date('2026-12-14T10:15:00+07:00').toLocaleString('th-TH'));

    fireEvent.click(video);
    fireEvent.click(document.querySelector('.modal-head'));
    expect(document.querySelector('.modal')).not.toBeNull();
    fireEvent.click(document.querySelector('.modal'));
    expect(document.querySelector('.modal')).toBeNull();

    fireEvent.click(within(firstRow).getByRole('button', { name: '▶ ดู' }));
    fireEvent.click(screen.getByRole('button', { name: '✕' }));
    expect(document.querySelector('.modal')).toBeNull();
  });

  it('"📂" reveals the row\'s file, and a failure shows nothing', async () => {
    const { calls } = await renderScreen({ reveal_in_folder: () => { throw 'explorer failed'; } });
    const secondRow = document.querySelectorAll('.history-table tbody tr')[1];
    fireEvent.click(within(secondRow).getByRole('button', { name: '📂' }));
    await settle();
    expect(calls.filter((c) => c.name === 'reveal_in_folder')).toEqual([
      { name: 'reveal_in_folder', args: { filePath: '/clips/2026-12-13/SO-1002.mp4' } }]);
    expect(toasts).toEqual([]);
  });

  it('drops answers that arrive after the screen is gone', async () => {
    const pending = deferredCore();
    const errors = vi.spyOn(console, 'error');
    const view = render(<HistoryScreen refreshKey={0} />);
    fireEvent.click(button('Export CSV'));
    view.unmount();
    await act(async () => pending.forEach((p) => p.resolve(p.name === 'search_history' ? RECORDS : '/x/evidence.csv')));
    expect(toasts).toEqual([]);
    expect(pending.map((p) => p.name)).toEqual(['search_history', 'export_evidence']);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});

describe('fingerprint check', () => {
  const rowOf = (i) => document.querySelectorAll('.history-table tbody tr')[i];
  const checkButton = (i) => within(rowOf(i)).getByRole('button', { name: '🔍' });

  it.each([
    [{ status: 'matches' }, '✓ ตรงกับตอนบันทึก'],
    [{ status: 'changed' }, '✗ ไฟล์ถูกแก้ไขหลังบันทึก'],
    [{ status: 'missing' }, '✗ ไม่พบไฟล์'],
    [{ status: 'no_stored_hash' }, '— ไม่มีค่า SHA-256 ตอนบันทึก'],
  ])('checks the row\'s record by id and shows %j in that row in Thai', async (answer, text) => {
    const { calls } = await renderScreen({ verify_recording: answer });
    fireEvent.click(checkButton(1));
    await settle();
    expect(calls.filter((c) => c.name === 'verify_recording')).toEqual([{ name: 'verify_recording', args: { id: 2 } }]);
    expect(rowOf(1).querySelector('.clip-check').textContent).toBe(text);
    expect(rowOf(0).querySelector('.clip-check')).toBeNull();
    expect(tableCells().map((c) => c.length)).toEqual([7, 7]);
  });

  it.each([
    [{ state: 'stamped', authority: 'Test TSA', stamped_at: '2024-05-23T05:00:01Z' },
      `ประทับเวลาโดย Test TSA เมื่อ ${new Date('2024-05-23T05:00:01Z').toLocaleString('th-TH')}`],
    [{ state: 'waiting', error: '' }, 'ยังไม่มีการประทับเวลา (รอส่งไปยังผู้ให้บริการประทับเวลา)'],
    [{ state: 'none' }, 'ไม่มีการประทับเวลา'],
  ])('shows the clip\'s time-stamp %j on its own line below the fingerprint\'s answer', async (timestamp, text) => {
    await renderScreen({ verify_recording: { status: 'matches', timestamp } });
    fireEvent.click(checkButton(1));
    await settle();
    expect(rowOf(1).querySelector('.clip-check').textContent).toBe('✓ ตรงกับตอนบันทึก');
    expect(rowOf(1).querySelector(`.clip-timestamp-${timestamp.state}`).textContent).toBe(text);
  });

  it('shows "กำลังตรวจ…" with the button busy while checking, then a failure in the row', async () => {
    const pending = deferredCore();
    render(<HistoryScreen refreshKey={0} />);
    await act(async () => pending[0].resolve(RECORDS));
    await act(async () => pending[1].resolve(STATS));
    fireEvent.click(checkButton(0));
    expect(rowOf(0).querySelector('.clip-check').textContent).toBe('กำลังตรวจ…');
    expect(checkButton(0).disabled).toBe(true);
    await act(async () => pending[2].reject('Permission denied (os error 13)'));
    expect(rowOf(0).querySelector('.clip-check').textContent).toBe('ตรวจไม่สำเร็จ: Permission denied (os error 13)');
    expect(checkButton(0).disabled).toBe(false);
    expect(toasts).toEqual([]);
  });

  it('a new search clears the answers shown', async () => {
    await renderScreen({ verify_recording: { status: 'matches' } });
    fireEvent.click(checkButton(0));
    await settle();
    expect(document.querySelectorAll('.clip-check')).toHaveLength(1);
    fireEvent.click(button('ค้นหา'));
    await settle();
    expect(document.querySelectorAll('.clip-check')).toHaveLength(0);
  });
});
