// The page's update functions (update/updater.js over host.js) against a stand-in for the shell's
// bridge object: the same call-id protocol, replied() and updateEvent().
import { beforeEach, describe, expect, it } from 'vitest';

function signal() {
  const slots = [];
  return { connect: (slot) => slots.push(slot), emit: (...args) => slots.forEach((slot) => slot(...args)) };
}

// Behaviour of the fake shell, set by each test.
const shell = { check: null, events: [], installError: null, restarts: 0 };

const bridge = {
  replied: signal(),
  updateEvent: signal(),
  checkUpdate(callId) {
    const [ok, payload] = shell.check;
    queueMicrotask(() => bridge.replied.emit(callId, ok, payload));
  },
  downloadAndInstallUpdate(callId, handle) {
    shell.installedHandle = handle;
    queueMicrotask(() => {
      for (const event of shell.events) bridge.updateEvent.emit(callId, JSON.stringify(event));
      if (shell.installError) bridge.replied.emit(callId, false, shell.installError);
      else bridge.replied.emit(callId, true, 'null');
    });
  },
  restartApp(callId) {
    shell.restarts += 1;
    queueMicrotask(() => bridge.replied.emit(callId, true, 'null'));
  },
};

window.__velkorHost = Promise.resolve({ velkorHost: bridge });
const { checkForUpdate, installUpdate } = await import('../src/update/updater.js');

const started = (contentLength) => ({ event: 'Started', data: { contentLength } });
const piece = (chunkLength) => ({ event: 'Progress', data: { chunkLength } });
const finished = { event: 'Finished' };

beforeEach(() => {
  Object.assign(shell, { check: null, events: [], installError: null, restarts: 0, installedHandle: undefined });
});

describe('checkForUpdate', () => {
  const offered = (raw) => JSON.stringify({
    handle: 3, currentVersion: '0.1.5', version: '0.1.6', date: null, notes: 'แก้บั๊ก', rawJson: raw,
  });

  it.each([
    ['the boolean true', { mandatory: true }, true],
    ['the text "true"', { mandatory: 'true' }, false],
    ['false', { mandatory: false }, false],
    ['missing', {}, false],
    ['the number 1', { mandatory: 1 }, false],
  ])('mandatory is true only for the boolean true (%s)', async (_, raw, mandatory) => {
    shell.check = [true, offered({ version: '0.1.6', ...raw })];
    const found = await checkForUpdate();
    expect(found.info).toEqual({ version: '0.1.6', notes: 'แก้บั๊ก', mandatory });
    expect(found.update.handle).toBe(3);
  });

  it('answers null when no update is offered, and notes default to empty', async () => {
    shell.check = [true, 'null'];
    expect(await checkForUpdate()).toBeNull();
    shell.check = [true, JSON.stringify({ handle: 4, version: '0.2.0', notes: null, rawJson: {} })];
    expect((await checkForUpdate()).info.notes).toBe('');
  });

  it('rejects with the shell\'s text when the check fails', async () => {
    shell.check = [false, 'Host updates.velkor.app not found'];
    await expect(checkForUpdate()).rejects.toBe('Host updates.velkor.app not found');
  });
});

describe('installUpdate', () => {
  it.each([
    ['an announced length', [started(1000), piece(250), piece(250), piece(499), piece(1), finished],
      [25, 50, 100, 100, 100]],
    ['rounding to whole percents', [started(3), piece(1), piece(1), piece(1), finished], [33, 67, 100, 100]],
    ['no announced length', [started(null), piece(400), piece(600), finished], [100]],
    ['more bytes than announced', [started(100), piece(80), piece(80), finished], [80, 100, 100]],
  ])('reports whole percentages with %s, then restarts', async (_, events, reports) => {
    shell.events = events;
    const seen = [];
    await installUpdate({ handle: 7 }, (p) => seen.push(p));
    expect(seen).toEqual(reports);
    expect(shell.installedHandle).toBe(7);
    expect(shell.restarts).toBe(1);
  });

  it('fails with the shell\'s text and does not restart when the install fails', async () => {
    shell.events = [started(10), piece(10), finished];
    shell.installError = 'the update\'s signature does not match its content';
    const seen = [];
    await expect(installUpdate({ handle: 7 }, (p) => seen.push(p))).rejects.toBe(shell.installError);
    expect(seen).toEqual([100, 100]);
    expect(shell.restarts).toBe(0);
  });
});
