// Serialises a command's argument object to JSON text. A Uint8Array (the clip
// of save_recording) is written as a JSON array of numbers, like
// JSON.stringify(Array.from(bytes)) would, but several times faster and
// without building an array of numbers many times the clip's size: the digits
// are written as ASCII into a byte buffer one chunk at a time and decoded to text.

const CHUNK = 1 << 20; // bytes of the clip per buffer fill
const COMMA = 44;

// For every byte value: its digit count, then up to three ASCII digits.
const DIGITS = new Uint8Array(256 * 4);
for (let v = 0; v < 256; v++) {
  const text = String(v);
  DIGITS[v * 4] = text.length;
  for (let k = 0; k < text.length; k++) DIGITS[v * 4 + 1 + k] = text.charCodeAt(k);
}

let decoder = null;

// The numbers of bytes[start, end) joined by commas ("1,2,255").
function encodeRange(bytes, start, end, buffer) {
  decoder ??= new TextDecoder(); // UTF-8 decoding of pure ASCII takes the fast path
  let p = 0;
  for (let i = start; i < end; i++) {
    const o = bytes[i] * 4;
    const len = DIGITS[o];
    buffer[p++] = DIGITS[o + 1];
    if (len > 1) {
      buffer[p++] = DIGITS[o + 2];
      if (len > 2) buffer[p++] = DIGITS[o + 3];
    }
    buffer[p++] = COMMA;
  }
  return decoder.decode(buffer.subarray(0, p - 1));
}

export function encodeBytes(bytes) {
  if (bytes.length === 0) return '[]';
  const parts = Array.from(encodeBytePieces(bytes));
  return `[${parts.join(',')}]`;
}

// The array's text in pieces of `chunk` bytes each, without the brackets:
// "1,2,3", "4,5", ... Joined with commas and bracketed they are encodeBytes.
export function* encodeBytePieces(bytes, chunk = CHUNK) {
  const buffer = new Uint8Array(Math.min(bytes.length, chunk) * 4);
  for (let start = 0; start < bytes.length; start += chunk) {
    yield encodeRange(bytes, start, Math.min(bytes.length, start + chunk), buffer);
  }
}

function isPlainObject(value) {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function skipped(value) {
  return value === undefined || typeof value === 'function' || typeof value === 'symbol';
}

// Same output as JSON.stringify for plain objects, arrays and primitives;
// Uint8Array values at any depth become arrays of numbers.
export function encodeArgs(value) {
  if (value instanceof Uint8Array) return encodeBytes(value);
  if (Array.isArray(value)) {
    return `[${value.map((item) => (skipped(item) ? 'null' : encodeArgs(item))).join(',')}]`;
  }
  if (value !== null && typeof value === 'object' && isPlainObject(value) && typeof value.toJSON !== 'function') {
    const members = [];
    for (const [key, item] of Object.entries(value)) {
      if (!skipped(item)) members.push(`${JSON.stringify(key)}:${encodeArgs(item)}`);
    }
    return `{${members.join(',')}}`;
  }
  return JSON.stringify(value);
}
