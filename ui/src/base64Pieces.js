// A long clip crosses to the application as pieces of base64 text (standard
// alphabet, "=" padding), each decoded there as it arrives: a third of the
// text of the same bytes as a JSON array, and far quicker to make and to
// decode. Every piece but the last holds a multiple of three bytes, so each
// piece is complete base64 on its own.

export const PIECE_BYTES = 3 << 20; // 3 MiB of clip, 4 MiB of text per piece

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
// ASCII of both characters for every 12-bit value, so one lookup writes two.
const PAIRS = new Uint16Array(4096);
const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
for (let v = 0; v < 4096; v++) {
  const first = ALPHABET.charCodeAt(v >> 6);
  const second = ALPHABET.charCodeAt(v & 63);
  PAIRS[v] = littleEndian ? first | (second << 8) : (first << 8) | second;
}
const EQUALS = 61;

let decoder = null;

// Base64 of bytes[start, end), written as ASCII into `out` (a Uint8Array
// whose length is a multiple of 2 and at least 4/3 of the range) and read back as text.
function encodeRange(bytes, start, end, out) {
  decoder ??= new TextDecoder(); // UTF-8 decoding of pure ASCII takes the fast path
  const pairs = new Uint16Array(out.buffer, out.byteOffset, out.length >> 1);
  let p = 0;
  let i = start;
  for (const whole = end - ((end - start) % 3); i < whole; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    pairs[p++] = PAIRS[n >> 12];
    pairs[p++] = PAIRS[n & 4095];
  }
  let length = p * 2;
  if (i < end) {
    const n = (bytes[i] << 16) | (i + 1 < end ? bytes[i + 1] << 8 : 0);
    out[length++] = ALPHABET.charCodeAt(n >> 18);
    out[length++] = ALPHABET.charCodeAt((n >> 12) & 63);
    out[length++] = i + 1 < end ? ALPHABET.charCodeAt((n >> 6) & 63) : EQUALS;
    out[length++] = EQUALS;
  }
  return decoder.decode(out.subarray(0, length));
}

// The pieces of `bytes` (a Uint8Array), `pieceBytes` (a multiple of 3) at a time.
export function* encodeBase64Pieces(bytes, pieceBytes = PIECE_BYTES) {
  if (pieceBytes % 3 !== 0) throw new RangeError('a piece must hold a multiple of 3 bytes');
  const out = new Uint8Array(Math.ceil(Math.min(bytes.length, pieceBytes) / 3) * 4);
  for (let start = 0; start < bytes.length; start += pieceBytes) {
    yield encodeRange(bytes, start, Math.min(bytes.length, start + pieceBytes), out);
  }
}
