// The page's one barcode reader: started once, kept when camera mode ends,
// its results and status passed to whoever is attached at the time.
import { describe, expect, it, vi } from 'vitest';
import { attachSharedReader, prepareSharedReader } from '../../../src/record/scan/sharedReader.js';

describe('the shared reader', () => {
  it('is made once, at the first call, and kept across attachments', () => {
    let callbacks;
    const made = { status: () => 'ready', wantsFrame: vi.fn(() => true), offer: vi.fn(() => true), close: vi.fn() };
    const create = vi.fn((c) => { callbacks = c; return made; });
    expect(prepareSharedReader(create)).toBe(made);
    expect(prepareSharedReader(create)).toBe(made);
    expect(create).toHaveBeenCalledTimes(1);

    const first = { onResult: vi.fn(), onStatus: vi.fn() };
    const a = attachSharedReader(first);
    expect(first.onStatus).toHaveBeenCalledWith('ready');
    expect(a.offer('frame', { quick: true })).toBe(true);
    expect(made.offer).toHaveBeenCalledWith('frame', { quick: true });
    callbacks.onResult({ codes: ['x'] });
    callbacks.onStatus('failed');
    expect(first.onResult).toHaveBeenCalledWith({ codes: ['x'] });
    expect(first.onStatus).toHaveBeenLastCalledWith('failed');

    // Camera mode ends: the reader stays; a late answer reaches nobody, and
    // the detached side takes no frames.
    a.close();
    expect(made.close).not.toHaveBeenCalled();
    callbacks.onResult({ codes: ['late'] });
    expect(first.onResult).toHaveBeenCalledTimes(1);
    expect(a.wantsFrame()).toBe(false);
    expect(a.offer('frame')).toBe(false);

    const second = { onResult: vi.fn(), onStatus: vi.fn() };
    attachSharedReader(second);
    callbacks.onResult({ codes: ['y'] });
    expect(second.onResult).toHaveBeenCalledWith({ codes: ['y'] });
    expect(create).toHaveBeenCalledTimes(1);
  });
});
