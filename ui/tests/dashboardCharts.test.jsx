import { describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { daySeries, hourSeries, packerSeries } from '../src/stats/chartData.js';
import DashboardCharts from '../src/stats/DashboardCharts.jsx';
import { formatSmallMb, formatTotalMb } from '../src/stats/format.js';
import { formatBytes } from '../src/diskSpace.js';

const charts = (overrides = {}) => ({
  today: '2025-03-02',
  days: [],
  hours: [],
  packers_today: [],
  packers_7_days: [],
  ...overrides,
});

describe('chart data', () => {
  it('gives every day of the range its bar, days without clips at 0, across a month end and a leap-free February', () => {
    const bars = daySeries(charts({ days: [{ label: '2025-02-01', count: 4 }, { label: '2025-02-28', count: 2 },
      { label: '2025-03-02', count: 5 }, { label: '2025-01-31', count: 9 }] }), 30);
    expect(bars).toHaveLength(30);
    expect(bars[0].key).toBe('2025-02-01'); // 30 days ending 2 March 2025
    expect(bars.at(-1)).toMatchObject({ key: '2025-03-02', count: 5, isToday: true, axis: '2' });
    expect(bars.map((b) => b.key)).toContain('2025-02-28');
    expect(bars.map((b) => b.key)).not.toContain('2025-02-29');
    expect(bars.find((b) => b.key === '2025-03-01')).toMatchObject({ count: 0, isToday: false, startsMonth: true });
    expect(bars.filter((b) => b.count > 0).map((b) => [b.key, b.count]))
      .toEqual([['2025-02-01', 4], ['2025-02-28', 2], ['2025-03-02', 5]]); // 31 January is outside the range
    expect(bars.filter((b) => b.isToday)).toHaveLength(1);
    expect(bars.at(-1).name).toMatch(/^วันนี้/);
    const week = daySeries(charts({ today: '2024-12-31' }), 7);
    expect(week.map((b) => b.key)).toEqual(['2024-12-25', '2024-12-26', '2024-12-27', '2024-12-28', '2024-12-29',
      '2024-12-30', '2024-12-31']);
    expect(week.every((b) => b.count === 0)).toBe(true);
  });

  it('gives today 24 hours and nothing without a readable today', () => {
    const hours = hourSeries(charts({ hours: [{ label: '00', count: 1 }, { label: '13', count: 7 }] }));
    expect(hours).toHaveLength(24);
    expect(hours[0]).toMatchObject({ key: '00', count: 1 });
    expect(hours[13]).toMatchObject({ key: '13', count: 7, name: '13:00–13:59 น.' });
    expect(hours.filter((h) => h.count === 0)).toHaveLength(22);
    expect(hourSeries(charts({ today: '' }))).toEqual([]);
    expect(daySeries(undefined, 7)).toEqual([]);
  });

  it('keeps Thai packer names and the core order, and puts the quiet ones together', () => {
    const rows = [{ label: 'สมชาย ใจดี', count: 40 }, { label: 'ไม่ระบุ', count: 3 }, { label: 'Malee', count: 3 }];
    expect(packerSeries(rows).map((b) => [b.name, b.count]))
      .toEqual([['สมชาย ใจดี', 40], ['ไม่ระบุ', 3], ['Malee', 3]]);
    const many = Array.from({ length: 12 }, (_, i) => ({ label: `ผู้แพ็ก ${i + 1}`, count: 20 - i }));
    const bars = packerSeries(many);
    expect(bars).toHaveLength(9);
    expect(bars.at(-1)).toEqual({ key: 'others', name: 'อื่น ๆ (4 คน)', count: 12 + 11 + 10 + 9 });
    expect(packerSeries(many.slice(0, 9))).toHaveLength(9); // one more than shown needs no "others"
  });
});

describe('DashboardCharts', () => {
  it('says so where a chart has no clips', () => {
    render(<DashboardCharts charts={charts()} />);
    expect(screen.getByText('ยังไม่มีคลิปใน 7 วันล่าสุด')).toBeTruthy();
    expect(screen.getByText('วันนี้ยังไม่มีคลิป')).toBeTruthy();
    expect(screen.getByText('ยังไม่มีคลิปวันนี้')).toBeTruthy();
    expect(document.querySelectorAll('svg')).toHaveLength(0);
  });

  it('shows a bar’s number on hover or tap, switches ranges, and names each bar for screen readers', () => {
    render(<DashboardCharts charts={charts({
      days: [{ label: '2025-02-10', count: 6 }, { label: '2025-03-02', count: 3 }],
      hours: [{ label: '09', count: 3 }],
      packers_today: [{ label: 'สมศรี', count: 3 }],
      packers_7_days: [{ label: 'สมศรี', count: 3 }, { label: 'บุญมี', count: 1 }],
    })} />);
    const days = screen.getByRole('region', { name: 'คลิปต่อวัน' });
    expect(days.querySelector('.chart-readout').textContent).toContain('รวม 7 วัน 3 คลิป');
    const today = days.querySelector('.bar.is-today');
    expect(today.getAttribute('aria-label')).toMatch(/^วันนี้ .*: 3 คลิป$/);
    fireEvent.click(today);
    expect(days.querySelector('.chart-readout').textContent).toMatch(/วันนี้.*3 คลิป/);
    fireEvent.click(screen.getAllByRole('button', { name: '30 วัน' })[0]);
    expect(days.querySelectorAll('.bar')).toHaveLength(30);
    expect(days.querySelector('.chart-readout').textContent).toContain('รวม 30 วัน 9 คลิป');
    const hours = screen.getByRole('region', { name: 'คลิปต่อชั่วโมง (วันนี้)' });
    fireEvent.mouseEnter(hours.querySelectorAll('.bar')[9]);
    expect(hours.querySelector('.chart-readout').textContent).toBe('09:00–09:59 น. 3 คลิป');
    const packers = screen.getByRole('region', { name: 'คลิปต่อผู้แพ็ก' });
    expect([...packers.querySelectorAll('.row-name')].map((n) => n.textContent)).toEqual(['สมศรี']);
    fireEvent.click(packers.querySelector('[aria-pressed="false"]'));
    expect([...packers.querySelectorAll('.row-bar')].map((r) => r.getAttribute('aria-label')))
      .toEqual(['สมศรี: 3 คลิป', 'บุญมี: 1 คลิป']);
  });

  it('draws nothing for a core that sends no charts', () => {
    const { container } = render(<DashboardCharts charts={undefined} />);
    expect(container.innerHTML).toBe('');
  });
});

describe('sizes under a megabyte', () => {
  it.each([
    [0.8, '0.8 MB'], [0.14, '0.1 MB'], [0.05, '51 KB'], [0.0004, '1 KB'], [0, '0 MB'],
  ])('%s MB reads %s', (mb, text) => expect(formatSmallMb(mb)).toBe(text));
  it('never shows 0 MB for a day that has clips', () => {
    expect(formatBytes(0.8 * 1024 ** 2)).toBe('0.8 MB');
    expect(formatBytes(20 * 1024)).toBe('20 KB');
    expect(formatBytes(300 * 1024 ** 2)).toBe('300 MB');
    expect(formatBytes(1.5 * 1024 ** 3)).toBe('1.5 GB');
    expect(formatTotalMb(0, 1)).toBe('< 0.1');
    expect(formatTotalMb(0, 0)).toBe('0.0');
    expect(formatTotalMb(3, 2)).toBe('3.0');
  });
});
