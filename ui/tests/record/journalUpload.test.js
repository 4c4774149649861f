// Streaming a recording into the core's journal: order, acknowledgement,
// retries, the fallback to a whole save, and throwing the clip away.
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../src/host.js', async () => (await import('../fakeCore.js')).hostMockModule());
const host = await import('../../src/host.js');
const { createJournalUpload } = await import('../../src/record/journalUpload.js');

const META = { orderNo: 'SO-1', scanMethod: 'scanner', operator: 'สมชาย', mimeType: 'video/webm;codecs=vp9', ext: 'webm' };
let core;

beforeEach(() => {
  core = { calls: [], journal: [], failAppend: 0, failBegin: false, holdAppend: null };
  host.invokeCommand.mockReset();
  host.invokeCommand.mockImplementation(async (name, argsJson) => {
    const args = JSON.parse(argsJson);
    core.calls.push({ name, args });
    switch (name) {
      case 'begin_recording':
        if (core.failBegin) throw 'No space left on device (os error 28)';
        return 'rec-1';
      case 'append_recording':
        if (core.holdAppend) await core.holdAppend;
        if (core.failAppend > 0) { core.failAppend -= 1; throw 'disk full'; }
        core.journal.push(atob(args.piece));
        return core.journal.join('').length;
      case 'finish_recording':
        return { id: 7, order_no: 'SO-1', file_path: '/c/SO-1.mp4', duration_sec: args.durationSec };
      case 'discard_recording':
      case 'save_recording':
        return name === 'save_recording' ? { id: 8, order_no: args.orderNo, bytes: args.bytes } : null;
      default:
        throw `Command ${name} not found`;
    }
  });
});

const names = () => core.calls.map((c) => c.name);
const piece = (text) => new Blob([text]);

describe('journal upload', () => {
  it('appends pieces in order, one at a time, keeping only the unacknowledged ones', async () => {
    let release;
    core.holdAppend = new Promise((r) => { release = r; });
    const upload = createJournalUpload(META);
    upload.push(piece('aa'));
    upload.push(piece('bb'));
    upload.push(piece('cc'));
    await vi.waitFor(() => expect(names()).toContain('append_recording'));
    expect(names().filter((n) => n === 'append_recording')).toHaveLength(1);
    expect(upload.pendingCount).toBe(3);
    core.holdAppend = null;
    release();
    await vi.waitFor(() => expect(upload.pendingCount).toBe(0));
    expect(core.journal).toEqual(['aa', 'bb', 'cc']);
    expect(core.calls[0]).toEqual({ name: 'begin_recording', args: META });

    const record = await upload.finish(12);
    expect(record.id).toBe(7);
    expect(core.calls.at(-1)).toEqual({ name: 'finish_recording', args: { recordingId: 'rec-1', durationSec: 12 } });
  });

  it('keeps a piece the core refused and sends it again before the stop files the journal', async () => {
    core.failAppend = 1;
    const upload = createJournalUpload(META);
    upload.push(piece('aa'));
    await vi.waitFor(() => expect(upload.lastError).toBe('disk full'));
    expect(upload.pendingCount).toBe(1);
    upload.push(piece('bb'));
    await upload.finish(3);
    expect(core.journal).toEqual(['aa', 'bb']);
    expect(names().at(-1)).toBe('finish_recording');
  });

  it('fails the stop while the journal refuses pieces, and succeeds on a later try', async () => {
    core.failAppend = 5;
    const upload = createJournalUpload(META);
    upload.push(piece('aa'));
    await expect(upload.finish(3)).rejects.toBe('disk full');
    expect(names()).not.toContain('finish_recording');
    core.failAppend = 0;
    await upload.finish(3);
    expect(core.journal).toEqual(['aa']);
  });

  it('saves the clip whole when no journal could be opened', async () => {
    core.failBegin = true;
    const upload = createJournalUpload(META);
    upload.push(new Blob([new Uint8Array([1, 2])]));
    upload.push(new Blob([new Uint8Array([255])]));
    const record = await upload.finish(4);
    expect(names()).not.toContain('append_recording');
    const save = core.calls.find((c) => c.name === 'save_recording').args;
    expect(save).toEqual({ orderNo: 'SO-1', bytes: [1, 2, 255], ext: 'webm', durationSec: 4, scanMethod: 'scanner', operator: 'สมชาย' });
    expect(record.id).toBe(8);
  });

  it('discards the journal on the packer\'s word and takes no more pieces', async () => {
    const upload = createJournalUpload(META);
    upload.push(piece('aa'));
    await upload.discard();
    upload.push(piece('bb'));
    expect(core.calls.at(-1)).toEqual({ name: 'discard_recording', args: { recordingId: 'rec-1' } });
    expect(upload.pendingCount).toBe(0);
  });
});
