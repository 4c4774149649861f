// invokeCommandWithByteArray in host.js against a stand-in for the shell's
// bridge object that answers each append a little later, as the command
// thread does after decoding the piece.
import { beforeEach, describe, expect, it } from 'vitest';

function signal() {
  const slots = [];
  return { connect: (slot) => slots.push(slot), emit: (...args) => slots.forEach((slot) => slot(...args)) };
}

const shell = { log: [], inFlight: 0, mostInFlight: 0, failPiece: null };
const later = (f) => setTimeout(f, 5);

const bridge = {
  replied: signal(),
  openByteArray(callId) {
    shell.log.push('open');
    later(() => bridge.replied.emit(callId, true, '7'));
  },
  appendByteArray(callId, transfer, piece) {
    shell.log.push(`append ${transfer} ${piece}`);
    shell.inFlight += 1;
    shell.mostInFlight = Math.max(shell.mostInFlight, shell.inFlight);
    later(() => {
      shell.inFlight -= 1;
      if (piece === shell.failPiece) bridge.replied.emit(callId, false, 'invalid byte array: expected numbers from 0 to 255 separated by commas');
      else bridge.replied.emit(callId, true, 'null');
    });
  },
  invokeWithByteArray(callId, name, argsJson, key, transfer) {
    shell.log.push(`invoke ${name} ${argsJson} ${key} ${transfer}`);
    later(() => bridge.replied.emit(callId, true, '{"id":1}'));
  },
};

window.__velkorHost = Promise.resolve({ velkorHost: bridge });
const { invokeCommandWithByteArray } = await import('../src/host.js');

beforeEach(() => Object.assign(shell, { log: [], inFlight: 0, mostInFlight: 0, failPiece: null }));

describe('invokeCommandWithByteArray', () => {
  it('sends the pieces in order, two at most in flight, then the command', async () => {
    const answer = await invokeCommandWithByteArray('save_recording', '{"orderNo":"A"}', 'bytes', ['0,1', '2,3', '4,5', '6']);
    expect(answer).toEqual({ id: 1 });
    expect(shell.log).toEqual([
      'open', 'append 7 0,1', 'append 7 2,3', 'append 7 4,5', 'append 7 6',
      'invoke save_recording {"orderNo":"A"} bytes 7',
    ]);
    expect(shell.mostInFlight).toBe(2);
  });

  it('stops at a refused piece with its error and never runs the command', async () => {
    shell.failPiece = '2,3';
    await expect(invokeCommandWithByteArray('save_recording', '{}', 'bytes', ['0,1', '2,3', '4,5', '6']))
      .rejects.toBe('invalid byte array: expected numbers from 0 to 255 separated by commas');
    await new Promise((r) => setTimeout(r, 30));
    expect(shell.log.some((line) => line.startsWith('invoke'))).toBe(false);
  });
});
