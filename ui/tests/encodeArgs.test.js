import { describe, expect, it } from 'vitest';
import { encodeArgs, encodeBytes } from '../src/encodeArgs.js';

function randomBytes(n, seed) {
  const bytes = new Uint8Array(n);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < n; i++) {
    x ^= x << 13; x ^= x >>> 17; x ^= x << 5; // xorshift32
    bytes[i] = x & 0xff;
  }
  return bytes;
}

const allValues = Uint8Array.from({ length: 256 }, (_, i) => i);

describe('encodeBytes', () => {
  it.each([
    ['empty', new Uint8Array(0)],
    ['one byte', Uint8Array.of(7)],
    ['one byte 255', Uint8Array.of(255)],
    ['every value once', allValues],
    ['every value, reversed and repeated', Uint8Array.from({ length: 2048 }, (_, i) => 255 - (i % 256))],
    ['random, many', randomBytes(100_003, 42)],
    // Crosses the internal chunk boundary (1 MiB) so the joins between chunks are checked.
    ['random, several chunks', randomBytes((1 << 20) * 2 + 17, 7)],
    ['exactly one chunk', randomBytes(1 << 20, 9)],
  ])('matches JSON.stringify(Array.from(bytes)) for %s', (_name, bytes) => {
    const text = encodeBytes(bytes);
    expect(text).toBe(JSON.stringify(Array.from(bytes)));
    expect(JSON.parse(text)).toHaveLength(bytes.length);
  });

  it('reads only the view, not the whole underlying buffer', () => {
    const whole = randomBytes(5000, 3);
    const view = whole.subarray(1000, 1010);
    expect(encodeBytes(view)).toBe(JSON.stringify(Array.from(view)));
  });
});

describe('encodeArgs', () => {
  it('writes a clip as a JSON array of numbers inside the argument object', () => {
    const bytes = randomBytes(3000, 11);
    const args = { orderNo: 'SO-1 "ด่วน"', bytes, ext: 'webm', durationSec: 12, scanMethod: 'wedge', operator: 'สมชาย' };
    const text = encodeArgs(args);
    expect(text).toBe(JSON.stringify({ ...args, bytes: Array.from(bytes) }));
    const decoded = JSON.parse(text);
    expect(Array.isArray(decoded.bytes)).toBe(true);
    expect(Object.keys(decoded)).toEqual(['orderNo', 'bytes', 'ext', 'durationSec', 'scanMethod', 'operator']);
  });

  it.each([
    ['empty object', {}],
    ['settings', { settings: { saveDir: 'D:\\Clips', recordAudio: false, videoWidth: 1280, stampNote: 'บรรทัด\n"2"' } }],
    ['undefined and function members dropped', { a: 1, b: undefined, c: () => 1, d: null }],
    ['arrays with holes of undefined', { list: [1, undefined, 'x', null, [true]] }],
    ['numbers and unicode keys', { 'ชื่อ': -0.5, big: 9007199254740991, u: '\u2028\ud83d\ude00' }],
    ['a date uses its toJSON', { when: new Date(Date.UTC(2024, 0, 2, 3, 4, 5)) }],
  ])('matches JSON.stringify for %s', (_name, value) => {
    expect(encodeArgs(value)).toBe(JSON.stringify(value));
  });

  it('writes nested clips as arrays too', () => {
    const value = { outer: { bytes: Uint8Array.of(0, 9, 10, 99, 100, 255) }, list: [Uint8Array.of(1)] };
    expect(JSON.parse(encodeArgs(value))).toEqual({ outer: { bytes: [0, 9, 10, 99, 100, 255] }, list: [[1]] });
  });
});
