import { describe, expect, it } from 'vitest';
import { encodeBase64Pieces, PIECE_BYTES } from '../src/base64Pieces.js';

// Node's Buffer is the independent reader and writer of base64 here.
const random = (n, seed = 1) => {
  const bytes = new Uint8Array(n);
  let x = seed;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
};

describe('encodeBase64Pieces', () => {
  it.each([0, 1, 2, 3, 4, 5, 6, 7, 255, 256])('%i bytes in pieces of 3 are each standard base64', (n) => {
    const bytes = random(n, n + 1);
    const pieces = Array.from(encodeBase64Pieces(bytes, 3));
    expect(pieces).toHaveLength(Math.ceil(n / 3));
    for (const [i, piece] of pieces.entries()) {
      expect(piece).toBe(Buffer.from(bytes.subarray(i * 3, i * 3 + 3)).toString('base64'));
    }
  });

  it.each([
    ['one byte over a piece', PIECE_BYTES + 1, 2],
    ['exactly two pieces', 2 * PIECE_BYTES, 2],
    ['two bytes short of three pieces', 3 * PIECE_BYTES - 2, 3],
  ])('a clip of %s joins back to the same bytes', (_, n, count) => {
    const bytes = random(n);
    const pieces = Array.from(encodeBase64Pieces(bytes));
    expect(pieces).toHaveLength(count);
    expect(pieces.slice(0, -1).every((p) => p.length === (PIECE_BYTES / 3) * 4 && !p.includes('='))).toBe(true);
    expect(Buffer.concat(pieces.map((p) => Buffer.from(p, 'base64'))).equals(Buffer.from(bytes))).toBe(true);
  });

  it('refuses a piece size that would leave padding inside the clip', () => {
    expect(() => Array.from(encodeBase64Pieces(random(10), 4))).toThrow(RangeError);
  });
});
