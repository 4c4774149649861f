// Encoding a 20 MB clip into the JSON text of save_recording: the page's encoder
// against the obvious JSON.stringify(Array.from(bytes)), measured in the same run.
// Usage: npm run bench [-- <megabytes>]
import { encodeBytes } from '../src/encodeArgs.js';

const megabytes = Number(process.argv[2] ?? 20);
const bytes = new Uint8Array(megabytes * 1024 * 1024);
for (let i = 0, x = 1; i < bytes.length; i++) {
  x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
  bytes[i] = x & 0xff;
}

function best(label, encode, runs = 3) {
  let fastest = Infinity;
  let length = 0;
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    const text = encode(bytes);
    length = text.length + text.charCodeAt(text.length >> 1) * 0; // touch the text so it is built
    fastest = Math.min(fastest, performance.now() - start);
  }
  console.log(`${label.padEnd(36)} ${fastest.toFixed(0).padStart(6)} ms  (${(length / 1e6).toFixed(1)} M chars)`);
  return fastest;
}

console.log(`clip of ${megabytes} MiB, best of 3`);
const baseline = best('JSON.stringify(Array.from(bytes))', (b) => JSON.stringify(Array.from(b)));
const ours = best('encodeBytes', encodeBytes);
console.log(`ratio baseline / encodeBytes: ${(baseline / ours).toFixed(2)}x`);
