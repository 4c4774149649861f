// The "หลายสถานี" section, the note on which history is shown, and rows of
// the shared history (their station column and a clip held elsewhere).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import * as host from '../src/host.js';
import { TOAST_EVENT } from '../src/toast.js';
import StationCard, { UNPROTECTED_TEXT, linkText, stationStatusText } from '../src/settings/StationCard.jsx';
import { sharedScopeText } from '../src/stats/SharedScopeNote.jsx';
import { unpushedHeadText } from '../src/settings/UnpushedRows.jsx';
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
    load_archive_settings: () => ({ archiveDir: '/mnt/nas/velkor', archiveRetentionDays: 365 }),
    archive_status: () => ({ configured: true, reachable: false, waiting: 2, archived: 40, given_up: 0, error: 'เข้าถึงโฟลเดอร์เก็บถาวรไม่ได้: /mnt/nas/velkor' }),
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

  it('says when the stations\' rows are not protected from one another, and the id the administrator binds', async () => {
    answers.shared_history_status = () => ({ configured: true, connected: true, station: 'A', queued: 0, error: '',
      rows_protected: false, station_id: 'ab12' });
    const { unmount } = render(<StationCard />);
    await settle();
    expect(screen.getByText(UNPROTECTED_TEXT)).toBeTruthy();
    expect(document.querySelector('.station-id').textContent).toBe('รหัสสถานีนี้บนเซิร์ฟเวอร์: ab12');
    unmount();
    answers.shared_history_status = () => ({ configured: true, connected: true, station: 'A', queued: 0, error: '',
      rows_protected: true, station_id: 'ab12' });
    render(<StationCard />);
    await settle();
    expect(document.querySelector('.station-unprotected')).toBeNull();
  });

  it('lists the rows the server refused for good, with its reasons, and nothing when there are none', async () => {
    const reason = 'new row for relation "shared_records" violates check constraint "velkor_sizes"';
    answers.shared_history_status = () => ({ configured: true, connected: true, station: 'A', queued: 0, error: '',
      rows_protected: true, station_id: 'ab12', set_aside_count: 1, set_aside: [{ id: 7, order_no: 'SO-BAD', reason,
        set_aside_at: '2026-12-14T03:00:00Z' }] });
    const { unmount } = render(<StationCard />);
    await settle();
    expect(document.querySelector('.station-unpushed div').textContent).toBe(unpushedHeadText(1));
    expect(document.querySelector('.station-unpushed li').textContent).toBe(`SO-BAD — ${reason}`);
    unmount();
    answers.shared_history_status = () => ({ configured: true, connected: true, station: 'A', queued: 0, error: '',
      set_aside_count: 0, set_aside: [] });
    render(<StationCard />);
    await settle();
    expect(document.querySelector('.station-unpushed')).toBeNull();
  });

  it.each([
    [{ rows: 4, encrypted: true, verified: true, tls_protocol: 'TLSv1.3' }, 'ok',
      'การเชื่อมต่อเข้ารหัสแล้ว (TLSv1.3) และตรวจใบรับรองของเซิร์ฟเวอร์แล้ว'],
    [{ rows: 4, encrypted: true, verified: false, tls_protocol: 'TLSv1.3' }, 'ok',
      'การเชื่อมต่อเข้ารหัสแล้ว (TLSv1.3) แต่ไม่ได้ตรวจใบรับรองของเซิร์ฟเวอร์ (ตั้ง sslmode=verify-full และ sslrootcert)'],
    [{ rows: 4, encrypted: false, verified: false, tls_protocol: '' }, 'warn',
      'การเชื่อมต่อไม่ได้เข้ารหัส — รหัสผ่านและข้อมูลส่งผ่านเครือข่ายแบบเปิด (ตั้ง sslmode=verify-full ในที่อยู่เซิร์ฟเวอร์)'],
  ])('a passed connection test %j says how the link is protected', async (answer, type, link) => {
    answers.test_history_server = () => answer;
    render(<StationCard />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '🔌 ทดสอบการเชื่อมต่อ' }));
    await settle();
    expect(linkText(answer)).toBe(link);
    expect(toasts).toEqual([[type, `เชื่อมต่อสำเร็จ: บนเซิร์ฟเวอร์มี 4 รายการ · ${link}`]]);
    expect(document.querySelector('.station-link').textContent).toBe(link);
  });

  it.each([
    [undefined, 'ยังไม่ได้ตั้งเซิร์ฟเวอร์ — ประวัติอยู่เฉพาะสถานีนี้', ''],
    [{ configured: false }, 'ยังไม่ได้ตั้งเซิร์ฟเวอร์ — ประวัติอยู่เฉพาะสถานีนี้', ''],
    [{ configured: true, connected: true, station: 'A', queued: 0 }, 'เชื่อมต่อเซิร์ฟเวอร์แล้ว (สถานี A)', '🌐 ประวัติรวมทุกสถานี'],
    [{ configured: true, connected: false, station: 'A', queued: 0, error: '' }, 'กำลังเชื่อมต่อเซิร์ฟเวอร์…',
      '⚠️ เซิร์ฟเวอร์ประวัติกลางไม่ตอบ — ตอนนี้ยังไม่แสดงรายการของสถานีอื่น แสดงเฉพาะสถานีนี้ (A)'],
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

  const NOWHERE = 'เปิดคลิปไม่ได้: ไม่พบไฟล์ในเครื่องนี้ และไม่พบสำเนาที่ตรงกันในโฟลเดอร์เก็บถาวร — คลิปนี้บันทึกที่สถานี โต๊ะ 3';
  const sourceLine = () => document.querySelector('.player-source')?.textContent;

  it('another station\'s clip plays from the copy the core found, and says so', async () => {
    answers.locate_clip = () => ({ source: 'archive', path: '/mnt/nas/velkor/โต๊ะ 3/2026-12-14/SO-4.mp4' });
    render(<PlayerModal row={{ ...row(4, 'โต๊ะ 3'), station_id: 'ab12' }} onClose={() => {}} />);
    expect(document.querySelector('video')).toBeNull(); // nothing plays before the core answers
    await settle();
    expect(calls).toEqual([{ name: 'locate_clip', args: { stationId: 'ab12', id: 4 } }]);
    expect(decodeURIComponent(document.querySelector('video').getAttribute('src'))).toContain('/mnt/nas/velkor/โต๊ะ 3/2026-12-14/SO-4.mp4');
    expect(sourceLine()).toBe('เล่นจากสำเนาในโฟลเดอร์เก็บถาวร (ตรวจ SHA-256 แล้ว)');
  });

  it('another station\'s clip in the shared save folder plays once the core matched its SHA-256', async () => {
    answers.locate_clip = () => ({ source: 'shared', path: '/srv/clips/2026-12-14/SO-4.mp4' });
    render(<PlayerModal row={{ ...row(4, 'โต๊ะ 3'), station_id: 'ab12' }} onClose={() => {}} />);
    await settle();
    expect(sourceLine()).toBe('เล่นจากไฟล์ในโฟลเดอร์เก็บวีดีโอที่ใช้ร่วมกัน (ตรวจ SHA-256 แล้ว)');
  });

  it('a clip reachable neither here nor in the archive shows the core\'s words and no player', async () => {
    answers.locate_clip = () => { throw NOWHERE; };
    render(<PlayerModal row={{ ...row(4, 'โต๊ะ 3'), station_id: 'ab12' }} onClose={() => {}} />);
    await settle();
    expect(screen.getByText(NOWHERE)).toBeTruthy();
    expect(document.querySelector('video')).toBeNull();
  });

  it('a clip the player cannot load asks again and shows the reason it is refused', async () => {
    let asked = 0;
    answers.locate_clip = () => {
      asked += 1;
      if (asked === 1) return { source: 'local', path: '/clips/SO-6.mp4' };
      throw NOWHERE;
    };
    render(<PlayerModal row={row(6)} onClose={() => {}} />);
    await settle();
    fireEvent.error(document.querySelector('video'));
    await settle();
    expect(asked).toBe(2);
    expect(screen.getByText(NOWHERE)).toBeTruthy();
    expect(document.querySelector('video')).toBeNull();
  });

  it('this station\'s clip starts on its own file and moves to the archived copy when the file is gone', async () => {
    answers.locate_clip = () => ({ source: 'archive', path: '/nas/A/2026-12-14/SO-5.mp4' });
    render(<PlayerModal row={row(5)} onClose={() => {}} />);
    expect(document.querySelector('video').getAttribute('src')).toContain('SO-5.mp4');
    expect(sourceLine()).toBe('เล่นจากไฟล์ในเครื่องนี้');
    await settle();
    expect(calls).toEqual([{ name: 'locate_clip', args: { stationId: '', id: 5 } }]);
    expect(decodeURIComponent(document.querySelector('video').getAttribute('src'))).toContain('/nas/A/2026-12-14/SO-5.mp4');
    expect(sourceLine()).toBe('เล่นจากสำเนาในโฟลเดอร์เก็บถาวร (ตรวจ SHA-256 แล้ว)');
  });

  it('another station\'s rows are checked through the archive, by station and id', async () => {
    const onCheck = vi.fn();
    const rows = [{ ...row(1, 'A'), station_id: 'a1' }, { ...row(1, 'B'), station_id: 'b2' }];
    render(<HistoryTable rows={rows} onPlay={() => {}} onReveal={() => {}} onCheck={onCheck}
      checks={{ 'b2\u00001': { status: 'matches', source: 'archive' } }} />);
    const results = [...document.querySelectorAll('tbody tr')].map((tr) => tr.querySelector('.clip-check')?.textContent);
    expect(results).toEqual([undefined, '✓ ตรงกับตอนบันทึก (สำเนาในโฟลเดอร์เก็บถาวร)']);
    fireEvent.click(screen.getAllByRole('button', { name: '🔍' })[0]);
    expect(onCheck).toHaveBeenCalledWith(rows[0]);
  });
});

describe('archive folder', () => {
  const dirField = () => document.querySelector('.archive-dir');
  const saveButton = () => screen.getByRole('button', { name: '💾 บันทึกโฟลเดอร์เก็บถาวร' });

  it('shows the stored folder and how the copying stands', async () => {
    render(<StationCard />);
    await settle();
    expect(dirField().value).toBe('/mnt/nas/velkor');
    expect(document.querySelector('.archive-days').value).toBe('365');
    expect(document.querySelector('.archive-status').textContent).toBe(
      'เก็บถาวรแล้ว 40 คลิป · รอคัดลอก 2 คลิป · เข้าถึงโฟลเดอร์เก็บถาวรไม่ได้: /mnt/nas/velkor');
    expect(saveButton().disabled).toBe(true);
  });

  it.each([
    [{ warning: '' }, [['ok', 'บันทึกโฟลเดอร์เก็บถาวรแล้ว']], ''],
    [{ warning: 'โฟลเดอร์เก็บถาวรอยู่บนดิสก์เดียวกับโฟลเดอร์เก็บวีดีโอ' },
      [['warn', 'บันทึกโฟลเดอร์เก็บถาวรแล้ว — โฟลเดอร์เก็บถาวรอยู่บนดิสก์เดียวกับโฟลเดอร์เก็บวีดีโอ']], ''],
    [() => { throw 'ไม่มีสิทธิ์เขียนในโฟลเดอร์เก็บถาวร: Permission denied (os error 13)'; },
      [['error', 'บันทึกโฟลเดอร์เก็บถาวรไม่สำเร็จ: ไม่มีสิทธิ์เขียนในโฟลเดอร์เก็บถาวร: Permission denied (os error 13)']],
      'ไม่มีสิทธิ์เขียนในโฟลเดอร์เก็บถาวร: Permission denied (os error 13)'],
  ])('saves the typed folder and days; the core answers %j', async (answer, expectedToasts, refusal) => {
    answers.save_archive_settings = typeof answer === 'function' ? answer : () => answer;
    render(<StationCard />);
    await settle();
    fireEvent.change(dirField(), { target: { value: '/srv/share' } });
    fireEvent.change(document.querySelector('.archive-days'), { target: { value: '30' } });
    fireEvent.click(saveButton());
    await settle();
    expect(calls.filter((c) => c.name === 'save_archive_settings')).toEqual([
      { name: 'save_archive_settings', args: { archiveDir: '/srv/share', archiveRetentionDays: 30 } }]);
    expect(toasts).toEqual(expectedToasts);
    expect(document.querySelector('.archive-refusal')?.textContent ?? '').toBe(refusal);
    expect(saveButton().disabled).toBe(refusal === ''); // a refused folder stays to be corrected
  });
});
