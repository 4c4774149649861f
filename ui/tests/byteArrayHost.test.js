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
      if (piece === shell.failPiece) bridge.replied.emit(callId, false, 'invalid byte array piece: expected base64 text');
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
    const answer = await invokeCommandWithByteArray('save_recording', '{"orderNo":"A"}', 'bytes', ['AAAA', 'AQID', 'BAUG', 'Bw==']);
    expect(answer).toEqual({ id: 1 });
    expect(shell.log).toEqual([
      'open', 'append 7 AAAA', 'append 7 AQID', 'append 7 BAUG', 'append 7 Bw==',
      'invoke save_recording {"orderNo":"A"} bytes 7',
    ]);
    expect(shell.mostInFlight).toBe(2);
  });

  it('stops at a refused piece with its error and never runs the command', async () => {
    shell.failPiece = 'AQID';
    await expect(invokeCommandWithByteArray('save_recording', '{}', 'bytes', ['AAAA', 'AQID', 'BAUG', 'Bw==']))
      .rejects.toBe('invalid byte array piece: expected base64 text');
    await new Promise((r) => setTimeout(r, 30));
    expect(shell.log.some((line) => line.startsWith('invoke'))).toBe(false);
  });
});
