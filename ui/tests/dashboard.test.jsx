import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import * as host from '../src/host.js';
import { STATION_COMMANDS, stationAnswer } from './fakeCore.js';
import DashboardScreen from '../src/screens/DashboardScreen.jsx';
import StatsPanel from '../src/stats/StatsPanel.jsx';
import PreparationNotice from '../src/stats/PreparationNotice.jsx';

vi.mock('../src/host.js', async () => (await import('./fakeCore.js')).hostMockModule());

const row = (label, count) => ({ label, count, total_duration_sec: count * 10, total_size_mb: count * 0.35 });

function statsOf(overrides = {}) {
  return {
    total_records: 7,
    today_records: 2,
    total_duration_sec: 70,
    total_size_mb: 2.45,
    avg_duration_sec: 10,
    unique_operators: 2,
    by_operator: [row('สมชาย', 5), row('ไม่ระบุ', 2)],
    by_day: [row('2026-12-12', 3), row('2026-12-14', 4)],
    ...overrides,
  };
}

const figures = () => [...document.querySelectorAll('.dashboard-grid .stat-card')].map((c) => [
  c.querySelector('.stat-label').textContent, c.querySelector('.stat-value').textContent]);
const reportLines = (title) => {
  const card = [...document.querySelectorAll('.report-card')].find((c) => c.querySelector('h3').textContent === title);
  const rows = [...card.querySelectorAll('.report-row')].map((r) => [
    r.querySelector('.report-label').textContent, r.querySelector('.report-count').textContent]);
  return rows.length ? rows : card.querySelector('.empty-mini')?.textContent;
};

const GiB = 2 ** 30;
const diskReport = (overrides = {}) => ({
  level: 'ok',
  save_dir: { path: '/clips', available_bytes: 120.4 * GiB, capacity_bytes: 500 * GiB, floor_bytes: 400 * 2 ** 20, error: '' },
  data_dir: { path: '/home/p/.local/share/com.velkor.app', available_bytes: 120.4 * GiB, capacity_bytes: 500 * GiB, floor_bytes: 400 * 2 ** 20, error: '' },
  same_disk: true, warning_bytes: 2 * GiB, bytes_per_second: 375000, bytes_per_day: 1.5 * GiB, days_left: 80, clips_removed: 0,
  ...overrides,
});

// A core whose dashboard_stats answers are handed out by the test; the disk
// reading answers `disk` at once.
function deferredCore(disk = diskReport()) {
  const answers = [];
  host.invokeCommand.mockReset();
  host.invokeCommand.mockImplementation((name) => {
    if (STATION_COMMANDS.has(name)) return Promise.resolve(stationAnswer(name));
    if (name === 'disk_space') return typeof disk === 'string' ? Promise.reject(disk) : Promise.resolve(disk);
    return new Promise((resolve, reject) => { answers.push({ name, resolve, reject }); });
  });
  return answers;
}

const diskLines = () => [...document.querySelectorAll('.disk-card .report-row')].map((r) => [
  r.querySelector('.report-label').textContent, r.querySelector('.report-count').textContent]);

describe('StatsPanel', () => {
  it.each([
    ['a typical history', statsOf(), [['คลิปทั้งหมด', '7'], ['วันนี้', '2'], ['ผู้แพ็ก', '2'], ['พื้นที่ไฟล์', '2.5 MB'], ['เวลาเฉลี่ย', '10s']]],
    ['sizes get exactly one decimal (1234.56)', statsOf({ total_size_mb: 1234.56 }), [['คลิปทั้งหมด', '7'], ['วันนี้', '2'], ['ผู้แพ็ก', '2'], ['พื้นที่ไฟล์', '1234.6 MB'], ['เวลาเฉลี่ย', '10s']]],
    ['a whole size gets ".0" (3)', statsOf({ total_size_mb: 3 }), [['คลิปทั้งหมด', '7'], ['วันนี้', '2'], ['ผู้แพ็ก', '2'], ['พื้นที่ไฟล์', '3.0 MB'], ['เวลาเฉลี่ย', '10s']]],
    ['an empty history', statsOf({ total_records: 0, today_records: 0, total_duration_sec: 0, total_size_mb: 0, avg_duration_sec: 0, unique_operators: 0, by_operator: [], by_day: [] }),
      [['คลิปทั้งหมด', '0'], ['วันนี้', '0'], ['ผู้แพ็ก', '0'], ['พื้นที่ไฟล์', '0.0 MB'], ['เวลาเฉลี่ย', '0s']]],
  ])('shows the five figures in order: %s', (_, stats, expected) => {
    render(<StatsPanel stats={stats} loadingText="x" />);
    expect(figures()).toEqual(expected);
  });

  it('lists the report rows in the order they arrive, with " คลิป" after each count', () => {
    render(<StatsPanel stats={statsOf()} loadingText="x" />);
    expect(reportLines('รายงานผู้แพ็ก')).toEqual([['สมชาย', '5 คลิป'], ['ไม่ระบุ', '2 คลิป']]);
    expect(reportLines('ย้อนหลัง 7 วัน')).toEqual([['2026-12-12', '3 คลิป'], ['2026-12-14', '4 คลิป']]);
  });

  it('shows the ten packer rows the core sends, in its order', () => {
    const ten = Array.from({ length: 10 }, (_, i) => row(`packer-${String(i).padStart(2, '0')}`, 20 - i));
    render(<StatsPanel stats={statsOf({ by_operator: ten })} loadingText="x" />);
    expect(reportLines('รายงานผู้แพ็ก').map(([label]) => label)).toEqual(ten.map((r) => r.label));
  });

  it('shows "ยังไม่มีข้อมูล" for both lists of an empty history', () => {
    render(<StatsPanel stats={statsOf({ by_operator: [], by_day: [] })} loadingText="x" />);
    expect(reportLines('รายงานผู้แพ็ก')).toBe('ยังไม่มีข้อมูล');
    expect(reportLines('ย้อนหลัง 7 วัน')).toBe('ยังไม่มีข้อมูล');
  });

  it('without statistics is one loading card with the given text', () => {
    render(<StatsPanel stats={null} loadingText="กำลังโหลด Dashboard…" />);
    const cards = document.querySelectorAll('.dashboard-grid .stat-card.card');
    expect(cards).toHaveLength(1);
    expect(cards[0].textContent).toBe('กำลังโหลด Dashboard…');
    expect(document.querySelector('.report-grid')).toBeNull();
  });
});

describe('DashboardScreen', () => {
  it('shows the loading text with three full stops until the statistics arrive, then the figures', async () => {
    const answers = deferredCore();
    render(<DashboardScreen refreshKey={0} onOpenHistory={() => {}} />);
    expect(document.querySelector('.stat-card').textContent).toBe('กำลังโหลด Dashboard...');
    expect(answers.map((a) => a.name)).toEqual(['dashboard_stats']);
    await act(async () => answers[0].resolve(statsOf()));
    expect(figures()[0]).toEqual(['คลิปทั้งหมด', '7']);
  });

  it('shows the error card with the core\'s text when loading fails, and loads again when refreshKey changes', async () => {
    const answers = deferredCore();
    const view = render(<DashboardScreen refreshKey={0} onOpenHistory={() => {}} />);
    await act(async () => answers[0].reject('database disk image is malformed'));
    const card = document.querySelector('.dashboard-error.card');
    expect(card.querySelector('b').textContent).toBe('โหลด Dashboard ไม่สำเร็จ');
    expect(card.querySelector('.muted').textContent).toBe('database disk image is malformed');
    expect(document.querySelector('.dashboard')).toBeNull();

    view.rerender(<DashboardScreen refreshKey={1} onOpenHistory={() => {}} />);
    expect(document.querySelector('.dashboard-error')).toBeNull(); // error emptied as the new load starts
    await act(async () => answers[1].resolve(statsOf({ total_records: 8 })));
    expect(figures()[0]).toEqual(['คลิปทั้งหมด', '8']);
  });

  it('keeps the statistics on show while a reload runs, and drops an answer that a newer load overtook', async () => {
    const answers = deferredCore();
    const view = render(<DashboardScreen refreshKey={0} onOpenHistory={() => {}} />);
    await act(async () => answers[0].resolve(statsOf({ total_records: 1 })));
    view.rerender(<DashboardScreen refreshKey={1} onOpenHistory={() => {}} />);
    expect(figures()[0]).toEqual(['คลิปทั้งหมด', '1']);
    view.rerender(<DashboardScreen refreshKey={2} onOpenHistory={() => {}} />);
    await act(async () => answers[2].resolve(statsOf({ total_records: 3 })));
    await act(async () => answers[1].resolve(statsOf({ total_records: 2 })));
    expect(figures()[0]).toEqual(['คลิปทั้งหมด', '3']);
  });

  it('ignores an answer that arrives after the screen is gone', async () => {
    const answers = deferredCore();
    const errors = vi.spyOn(console, 'error');
    const view = render(<DashboardScreen refreshKey={0} onOpenHistory={() => {}} />);
    view.unmount();
    await act(async () => answers[0].reject('late failure'));
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });

  it.each([
    ['plenty of room', diskReport(),
      [['พื้นที่ว่าง (โฟลเดอร์เก็บวีดีโอ)', '120.4 GB'], ['ใช้ได้อีก (ตามอัตรา 7 วันล่าสุด)', 'ประมาณ 80 วัน'], ['เฉลี่ยต่อวัน', '1.5 GB']], null],
    ['nothing recorded this week', diskReport({ bytes_per_day: 0, days_left: null }),
      [['พื้นที่ว่าง (โฟลเดอร์เก็บวีดีโอ)', '120.4 GB'], ['ใช้ได้อีก (ตามอัตรา 7 วันล่าสุด)', 'ยังไม่มีข้อมูลการบันทึก 7 วันล่าสุด'], ['เฉลี่ยต่อวัน', '0 MB']], null],
    ['a disk running low', diskReport({ level: 'warning', save_dir: { path: '/clips', available_bytes: 900 * 2 ** 20, capacity_bytes: 500 * GiB, floor_bytes: 0, error: '' }, days_left: 0 }),
      [['พื้นที่ว่าง (โฟลเดอร์เก็บวีดีโอ)', '900 MB'], ['ใช้ได้อีก (ตามอัตรา 7 วันล่าสุด)', 'ประมาณ 0 วัน'], ['เฉลี่ยต่อวัน', '1.5 GB']],
      '⚠️ พื้นที่ดิสก์ใกล้เต็ม — เหลือ 900 MB (/clips)'],
  ])('shows the free space and about how many days remain: %s', async (_, disk, lines, warning) => {
    deferredCore(disk);
    await act(async () => render(<DashboardScreen refreshKey={0} onOpenHistory={() => {}} />));
    expect(diskLines()).toEqual(lines);
    expect(document.querySelector('.disk-warning')?.textContent ?? null).toBe(warning);
  });

  it('says so when the disks cannot be read', async () => {
    deferredCore('Permission denied (os error 13)');
    await act(async () => render(<DashboardScreen refreshKey={0} onOpenHistory={() => {}} />));
    expect(document.querySelector('.disk-card').textContent).toContain('อ่านพื้นที่ดิสก์ไม่สำเร็จ: Permission denied (os error 13)');
  });

  it('with a server, lists its stations under the figures; without one, shows no station table', async () => {
    const answers = deferredCore();
    const view = render(<DashboardScreen refreshKey={0} onOpenHistory={() => {}} />);
    await act(async () => answers[0].resolve(statsOf()));
    expect(document.querySelector('.station-table')).toBeNull();

    view.rerender(<DashboardScreen refreshKey={1} onOpenHistory={() => {}} />);
    await act(async () => answers[1].resolve(statsOf({
      by_station: [
        { station: 'โต๊ะ 1', today_records: 4, month_records: 90, last_started_at: '2026-12-14T10:00:00+07:00', queued: 0, reported_at: '2026-12-14T03:05:00Z' },
        { station: '', today_records: 0, month_records: 0, last_started_at: '', queued: null, reported_at: '' },
      ],
    })));
    const lines = [...document.querySelectorAll('.station-table tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent));
    expect(lines[0].slice(0, 3)).toEqual(['โต๊ะ 1', '4', '90']);
    expect(lines[0][3]).toBe(new Date('2026-12-14T10:00:00+07:00').toLocaleString('th-TH'));
    expect(lines[0][4]).toBe(`0 (${new Date('2026-12-14T03:05:00Z').toLocaleString('th-TH')})`);
    expect(lines[1]).toEqual(['—', '0', '0', '—', '—']);
    expect([...document.querySelectorAll('.station-table th')].map((th) => th.textContent))
      .toEqual(['สถานี', 'วันนี้', 'เดือนนี้', 'คลิปล่าสุด', 'รอส่ง']);
  });

  it('has the head card and its button calls onOpenHistory', async () => {
    deferredCore();
    const onOpenHistory = vi.fn();
    render(<DashboardScreen refreshKey={0} onOpenHistory={onOpenHistory} />);
    const head = document.querySelector('.dashboard-head.card');
    expect(head.querySelector('.dashboard-kicker').textContent).toBe('Dashboard');
    expect(head.querySelector('h2').textContent).toBe('สรุปงานแพ็กสินค้า');
    fireEvent.click(screen.getByRole('button', { name: 'เปิดประวัติ / Export CSV' }));
    expect(onOpenHistory).toHaveBeenCalledTimes(1);
  });
});

describe('PreparationNotice', () => {
  it('shows the share done while a large history is prepared, and nothing once it is done', async () => {
    vi.useFakeTimers();
    try {
      const answers = [{ preparing: true, percent_done: 12 }, { preparing: true, percent_done: 57 }, { preparing: false, percent_done: 100 }];
      host.invokeCommand.mockReset();
      host.invokeCommand.mockImplementation((name) => (name === 'history_preparation'
        ? Promise.resolve(answers.shift()) : Promise.reject(`Command ${name} not found`)));
      render(<PreparationNotice />);
      await act(async () => {});
      expect(screen.getByRole('status').textContent).toBe(
        '⏳ กำลังเตรียมประวัติ 12% — ค้นหาและดูสรุปได้ตามปกติ แต่อาจช้ากว่าปกติจนกว่าจะเสร็จ');
      await act(async () => { vi.advanceTimersByTime(1000); });
      expect(screen.getByRole('status').textContent).toContain('57%');
      await act(async () => { vi.advanceTimersByTime(1000); });
      expect(screen.queryByRole('status')).toBeNull();
      // Done: no more asking.
      await act(async () => { vi.advanceTimersByTime(5000); });
      expect(host.invokeCommand).toHaveBeenCalledTimes(3);
    } finally {
      vi.useRealTimers();
    }
  });
});
