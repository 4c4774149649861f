import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as host from '../src/host.js';
import * as api from '../src/api.js';

vi.mock('../src/host.js', async () => (await import('./fakeCore.js')).hostMockModule());

const sent = () => host.invokeCommand.mock.calls.map(([name, json]) => [name, JSON.parse(json)]);
const filter = { query: 'SO-1', dateFrom: '2024-01-01', dateTo: '2024-01-31' };
const settings = { saveDir: '/srv/clips', retentionDays: 30 };

describe('command client', () => {
  beforeEach(() => {
    host.invokeCommand.mockReset();
    host.invokeCommand.mockResolvedValue(null);
  });

  it.each([
    ['loadSettings', [], 'load_settings', {}],
    ['saveSettings', [settings], 'save_settings', { settings }],
    ['searchHistory', [filter], 'search_history', filter],
    ['searchHistory', [{}], 'search_history', { query: '', dateFrom: '', dateTo: '' }],
    ['orderExists', ['SO-1'], 'order_exists', { orderNo: 'SO-1' }],
    ['revealInFolder', ['/srv/clips/a.mp4'], 'reveal_in_folder', { filePath: '/srv/clips/a.mp4' }],
    ['cleanupOld', [30], 'cleanup_old', { retentionDays: 30 }],
    ['clearHistory', [], 'clear_history', {}],
    ['clearHistoryAndFiles', [], 'clear_history_and_files', {}],
    ['dashboardStats', [], 'dashboard_stats', {}],
    ['exportEvidence', [filter], 'export_evidence', filter],
    ['exportEvidenceZip', [filter], 'export_evidence_zip', filter],
    ['exportEvidenceZipChecked', [filter], 'export_evidence_zip_checked', filter],
    ['verifyRecording', [7], 'verify_recording', { id: 7 }],
  ])('%s sends %s with exactly its keys', async (wrapper, args, command, expected) => {
    await api[wrapper](...args);
    expect(sent()).toEqual([[command, expected]]);
    expect(Object.keys(sent()[0][1])).toEqual(Object.keys(expected));
  });

  it('saveRecording sends a long clip as pieces of the same JSON array text', async () => {
    const bytes = Uint8Array.from({ length: api.PIECEWISE_CLIP_BYTES + 3 }, (_, i) => (i * 7) % 256);
    await api.saveRecording({ orderNo: 'SO-9', bytes, ext: 'webm', durationSec: 300, scanMethod: 'camera', operator: '' });
    const [[name, rest, key]] = host.invokeCommandWithByteArray.mock.calls;
    expect([name, key]).toEqual(['save_recording', 'bytes']);
    expect(JSON.parse(rest)).toEqual({ orderNo: 'SO-9', ext: 'webm', durationSec: 300, scanMethod: 'camera', operator: '' });
    const [[, json]] = host.invokeCommand.mock.calls; // the fake joins the pieces it was given
    expect(JSON.stringify(JSON.parse(json).bytes)).toBe(JSON.stringify(Array.from(bytes)));
  });

  it('saveRecording sends the clip as a JSON array of numbers', async () => {
    const bytes = Uint8Array.of(0, 1, 127, 128, 255);
    await api.saveRecording({ orderNo: 'SO-1', bytes, ext: 'webm', durationSec: 5, scanMethod: 'manual', operator: 'สมชาย' });
    const [[name, json]] = host.invokeCommand.mock.calls;
    expect(name).toBe('save_recording');
    expect(json).toBe('{"orderNo":"SO-1","bytes":[0,1,127,128,255],"ext":"webm","durationSec":5,"scanMethod":"manual","operator":"สมชาย"}');
  });

  it('saveRecording accepts the clip as an ArrayBuffer too', async () => {
    await api.saveRecording({ orderNo: 'A', bytes: Uint8Array.of(9, 8).buffer, ext: 'webm', durationSec: 1, scanMethod: 'x', operator: 'y' });
    expect(sent()[0][1].bytes).toEqual([9, 8]);
  });

  it('passes answers and the core\'s error text through unchanged', async () => {
    host.invokeCommand.mockResolvedValueOnce(true);
    await expect(api.orderExists('SO-1')).resolves.toBe(true);
    host.invokeCommand.mockRejectedValueOnce('ยังไม่ได้ตั้งค่าโฟลเดอร์');
    await expect(api.exportEvidence(filter)).rejects.toBe('ยังไม่ได้ตั้งค่าโฟลเดอร์');
  });
});
