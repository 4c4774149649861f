// The "หลายสถานี" section, the note on which history is shown, and rows of
// the shared history (their station column and a clip held elsewhere).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import * as host from '../src/host.js';
import { TOAST_EVENT } from '../src/toast.js';
import StationCard, { stationStatusText } from '../src/settings/StationCard.jsx';
import { sharedScopeText } from '../src/stats/SharedScopeNote.jsx';
import HistoryTable from '../src/history/HistoryTable.jsx';
import PlayerModal from '../src/history/PlayerModal.jsx';

vi.mock('../src/host.js', async () => (await import('./fakeCore.js')).hostMockModule());

const MASKED = 'postgresql://shop:********@db.local/velkor';
let calls;
let answers;
let toasts;
const onToast = (e) => toasts.push([e.detail.type, e.detail.message]);

beforeEach(() => {
  calls = [];
  toasts = [];
  answers = {
    load_station_settings: () => ({ stationName: 'โต๊ะ 1', historyServer: MASKED }),
    shared_history_status: () => ({ configured: true, connected: false, station: 'โต๊ะ 1', queued: 3, error: 'connection refused' }),
    save_station_settings: () => null,
    test_history_server: () => { throw 'password authentication failed for user "shop"'; },
  };
  window.addEventListener(TOAST_EVENT, onToast);
  host.invokeCommand.mockReset();
  host.invokeCommand.mockImplementation(async (name, json) => {
    const args = JSON.parse(json);
    calls.push({ name, args });
    return answers[name](args);
  });
});
afterEach(() => window.removeEventListener(TOAST_EVENT, onToast));

const settle = () => act(async () => {});

describe('station section', () => {
  it('shows the masked server, the link state, and saves the masked text back unchanged', async () => {
    render(<StationCard />);
    await settle();
    const [name, server] = screen.getAllByRole('textbox');
    expect(server.value).toBe(MASKED);
    expect(screen.getByText('เชื่อมต่อเซิร์ฟเวอร์ไม่ได้: connection refused · รอส่ง 3 รายการ')).toBeTruthy();
    const save = screen.getByRole('button', { name: '💾 บันทึกการตั้งค่าสถานี' });
    expect(save.disabled).toBe(true);
    fireEvent.change(name, { target: { value: 'โต๊ะ 2' } });
    fireEvent.click(save);
    await settle();
    expect(calls.filter((c) => c.name === 'save_station_settings')).toEqual([
      { name: 'save_station_settings', args: { settings: { stationName: 'โต๊ะ 2', historyServer: MASKED } } }]);
    expect(toasts).toEqual([['ok', 'บันทึกการตั้งค่าสถานีแล้ว']]);
  });

  it('a failed connection test shows the server\'s words in the section and in a toast', async () => {
    render(<StationCard />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '🔌 ทดสอบการเชื่อมต่อ' }));
    await settle();
    expect(calls.at(-1)).toEqual({ name: 'test_history_server', args: { settings: { stationName: 'โต๊ะ 1', historyServer: MASKED } } });
    expect(screen.getByText('ทดสอบไม่ผ่าน: password authentication failed for user "shop"')).toBeTruthy();
    expect(toasts).toEqual([['error', 'เชื่อมต่อไม่สำเร็จ: password authentication failed for user "shop"']]);
  });

  it.each([
    [undefined, 'ยังไม่ได้ตั้งเซิร์ฟเวอร์ — ประวัติอยู่เฉพาะสถานีนี้', ''],
    [{ configured: false }, 'ยังไม่ได้ตั้งเซิร์ฟเวอร์ — ประวัติอยู่เฉพาะสถานีนี้', ''],
    [{ configured: true, connected: true, station: 'A', queued: 0 }, 'เชื่อมต่อเซิร์ฟเวอร์แล้ว (สถานี A)', '🌐 ประวัติรวมทุกสถานี'],
    [{ configured: true, connected: false, station: 'A', queued: 0, error: '' }, 'กำลังเชื่อมต่อเซิร์ฟเวอร์…',
      '⚠️ เชื่อมต่อเซิร์ฟเวอร์ประวัติกลางไม่ได้ — แสดงเฉพาะสถานีนี้ (A)'],
  ])('status %j reads as the section and the screens say', (status, section, scope) => {
    expect(stationStatusText(status)).toBe(section);
    expect(sharedScopeText(status)).toBe(scope);
  });
});

describe('rows of the shared history', () => {
  const row = (id, station) => ({
    id, order_no: `SO-${id}`, file_path: `/clips/SO-${id}.mp4`, started_at: '2026-12-14T10:00:00+07:00',
    duration_sec: 5, file_size_mb: 1, scan_method: 'scanner', operator: 'สมชาย', ...(station ? { station } : {}),
  });

  it('shows a station column only when the rows carry one; equal ids of two stations both show', () => {
    const { rerender } = render(<HistoryTable rows={[row(1), row(2)]} onPlay={() => {}} onReveal={() => {}} />);
    expect([...document.querySelectorAll('th')].map((t) => t.textContent)).not.toContain('สถานี');
    rerender(<HistoryTable rows={[row(1, 'A'), row(1, 'B')]} onPlay={() => {}} onReveal={() => {}} />);
    expect([...document.querySelectorAll('th')].map((t) => t.textContent)).toContain('สถานี');
    expect([...document.querySelectorAll('tbody tr')].map((tr) => tr.children[6].textContent)).toEqual(['A', 'B']);
  });

  it('a clip this machine cannot open says which station holds it', () => {
    render(<PlayerModal row={row(4, 'โต๊ะ 3')} onClose={() => {}} />);
    fireEvent.error(document.querySelector('video'));
    expect(screen.getByText('เปิดคลิปจากเครื่องนี้ไม่ได้ — คลิปนี้เก็บอยู่ที่สถานี โต๊ะ 3')).toBeTruthy();
  });
});
