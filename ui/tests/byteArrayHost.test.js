// invokeCommandWithByteArray in host.js against a stand-in for the shell's
// bridge object that fetches the pieces from the page as the application
// does: by calling the transfer's source until it answers an empty text.
import { beforeEach, describe, expect, it } from 'vitest';

function signal() {
  const slots = [];
  return { connect: (slot) => slots.push(slot), emit: (...args) => slots.forEach((slot) => slot(...args)) };
}

const shell = { log: [], failPiece: null };
const later = (f) => setTimeout(f, 5);

const bridge = {
  replied: signal(),
  openByteArray(callId) {
    shell.log.push('open');
    later(() => bridge.replied.emit(callId, true, '7'));
  },
  pullByteArray(callId, transfer) {
    const next = () => later(() => {
      const piece = window.__velkorByteSources?.get(transfer)?.();
      if (typeof piece !== 'string') {
        bridge.replied.emit(callId, false, `the page has no pieces for byte transfer ${transfer}`);
      } else if (piece === '') {
        bridge.replied.emit(callId, true, 'null');
      } else if (piece === shell.failPiece) {
        bridge.replied.emit(callId, false, 'invalid byte array: expected numbers from 0 to 255 separated by commas');
      } else {
        shell.log.push(`piece ${transfer} ${piece}`);
        next();
      }
    });
    next();
  },
  invokeWithByteArray(callId, name, argsJson, key, transfer) {
    shell.log.push(`invoke ${name} ${argsJson} ${key} ${transfer}`);
    later(() => bridge.replied.emit(callId, true, '{"id":1}'));
  },
};

window.__velkorHost = Promise.resolve({ velkorHost: bridge });
const { invokeCommandWithByteArray } = await import('../src/host.js');

beforeEach(() => Object.assign(shell, { log: [], failPiece: null }));

describe('invokeCommandWithByteArray', () => {
  it('hands the pieces over in order, made only when asked for, then runs the command', async () => {
    const made = [];
    function* pieces() {
      for (const p of ['0,1', '2,3', '4,5', '6']) {
        made.push(p);
        yield p;
      }
    }
    const answer = await invokeCommandWithByteArray('save_recording', '{"orderNo":"A"}', 'bytes', pieces());
    expect(answer).toEqual({ id: 1 });
    expect(shell.log).toEqual([
      'open', 'piece 7 0,1', 'piece 7 2,3', 'piece 7 4,5', 'piece 7 6',
      'invoke save_recording {"orderNo":"A"} bytes 7',
    ]);
    expect(made).toEqual(['0,1', '2,3', '4,5', '6']);
    expect(window.__velkorByteSources.has(7)).toBe(false); // the source is gone once the pieces are in
  });

  it('stops at a refused piece with its error, never runs the command and drops the source', async () => {
    shell.failPiece = '2,3';
    await expect(invokeCommandWithByteArray('save_recording', '{}', 'bytes', ['0,1', '2,3', '4,5', '6']))
      .rejects.toBe('invalid byte array: expected numbers from 0 to 255 separated by commas');
    await new Promise((r) => setTimeout(r, 30));
    expect(shell.log.some((line) => line.startsWith('invoke'))).toBe(false);
    expect(window.__velkorByteSources.has(7)).toBe(false);
  });
});
