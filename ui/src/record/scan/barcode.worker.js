// The barcode reader's own thread: ZXing-C++ compiled to WebAssembly reads
// the frames the page hands over (ImageBitmaps, transferred) and answers the
// codes found with their corners. The WebAssembly binary is part of the
// page's assets and is read from the page's own origin; nothing is fetched
// from anywhere else.
import { prepareZXingModule, readBarcodes } from 'zxing-wasm/reader';
import wasmUrl from 'zxing-wasm/reader/zxing_reader.wasm?url';
import { QUICK_READ_OPTIONS, READ_OPTIONS, describeCodes } from './readOptions.js';

// The bytes by XMLHttpRequest: the engine's fetch() refuses the app's scheme.
function loadWasmBytes(url) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('GET', url);
    request.responseType = 'arraybuffer';
    request.onload = () => (request.response && request.response.byteLength > 0
      ? resolve(request.response)
      : reject(new Error(`no WebAssembly binary at ${url} (${request.status})`)));
    request.onerror = () => reject(new Error(`cannot read ${url}`));
    request.send();
  });
}

async function start() {
  const wasmBinary = await loadWasmBytes(new URL(wasmUrl, self.location.href).href);
  await prepareZXingModule({ overrides: { wasmBinary }, fireImmediately: true });
}

let canvas = null;
let context = null;

function pixelsOf(bitmap) {
  if (!canvas || canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
    canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    context = canvas.getContext('2d', { willReadFrequently: true });
  }
  context.drawImage(bitmap, 0, 0);
  return context.getImageData(0, 0, bitmap.width, bitmap.height);
}

const ready = start();
ready.then(
  () => self.postMessage({ type: 'ready' }),
  (err) => self.postMessage({ type: 'failed', reason: String(err?.message ?? err) }),
);

self.onmessage = async ({ data }) => {
  if (data?.type !== 'read') return;
  const { id, bitmap, offset = { x: 0, y: 0 }, quick = false } = data;
  const frame = data.frame ?? { width: bitmap.width, height: bitmap.height };
  try {
    await ready;
    const started = performance.now();
    const pixels = pixelsOf(bitmap);
    bitmap.close();
    const results = await readBarcodes(pixels, quick ? QUICK_READ_OPTIONS : READ_OPTIONS);
    const codes = describeCodes(results).map((c) => ({
      ...c, corners: c.corners.map(([x, y]) => [x + offset.x, y + offset.y]),
    }));
    self.postMessage({
      type: 'result', id, width: frame.width, height: frame.height, codes, ms: performance.now() - started,
    });
  } catch (err) {
    bitmap?.close?.();
    self.postMessage({ type: 'result', id, width: 0, height: 0, codes: [], error: String(err?.message ?? err) });
  }
};
