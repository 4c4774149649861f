// The barcode reader's own thread: ZXing-C++ compiled to WebAssembly reads
// the frames the page hands over (camera VideoFrames, or ImageBitmaps
// transferred), a frame's planes copied out (framePixels.js) or else the
// picture drawn here on an OffscreenCanvas, and answers the
// codes found with their corners; on a frame where it finds nothing but
// product codes, ZBar (zbarReader.js) reads the same pixels too. The
// WebAssembly binaries are part of the page's assets and are read from the
// page's own origin; nothing is fetched from anywhere else.
import { prepareZXingModule, readBarcodes } from 'zxing-wasm/reader';
import wasmUrl from 'zxing-wasm/reader/zxing_reader.wasm?url';
import zbarWasmUrl from '@undecaf/zbar-wasm/dist/zbar.wasm?url';
import { QUICK_READ_OPTIONS, READ_OPTIONS, describeCodes } from './readOptions.js';
import { isProductCode } from './productCodes.js';
import { prepareZBar, readZBar } from './zbarReader.js';
import { framePixels } from './framePixels.js';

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

// ZBar is a help, not a need: a reader whose ZBar cannot start reads with
// ZXing-C++ alone.
let zbarReady = false;

async function start() {
  const zbar = loadWasmBytes(new URL(zbarWasmUrl, self.location.href).href).then(prepareZBar).then(
    () => { zbarReady = true; },
    (err) => console.warn('ZBar cannot start; reading with ZXing-C++ alone:', err),
  );
  const wasmBinary = await loadWasmBytes(new URL(wasmUrl, self.location.href).href);
  await prepareZXingModule({ overrides: { wasmBinary }, fireImmediately: true });
  await zbar;
}

// ZXing-C++'s codes, and with `second` ZBar's as well when ZXing-C++ found
// nothing but product codes (those ZBar reads again are not repeated).
// Answers the codes and the time each reader took.
async function readCodes(pixels, quick, second) {
  const started = performance.now();
  const codes = describeCodes(await readBarcodes(pixels, quick ? QUICK_READ_OPTIONS : READ_OPTIONS));
  const zxingMs = performance.now() - started;
  if (!second || !zbarReady || codes.some((c) => !isProductCode(c))) return { codes, zxingMs, zbarMs: 0 };
  const more = (await readZBar(pixels)).filter((z) => !codes.some((c) => c.text === z.text));
  return { codes: [...codes, ...more], zxingMs, zbarMs: performance.now() - started - zxingMs };
}

let canvas = null;
let context = null;

// The RGBA pixels of a bitmap, or of `region` of a camera frame.
function pixelsOf(image, region) {
  const width = region ? region.width : (image.displayWidth ?? image.width);
  const height = region ? region.height : (image.displayHeight ?? image.height);
  if (!canvas || canvas.width !== width || canvas.height !== height) {
    canvas = new OffscreenCanvas(width, height);
    context = canvas.getContext('2d', { willReadFrequently: true });
  }
  if (region) context.drawImage(image, region.x, region.y, width, height, 0, 0, width, height);
  else context.drawImage(image, 0, 0, width, height);
  return context.getImageData(0, 0, width, height);
}

// The pixels to read and where they start in the whole picture: a camera
// frame's planes copied out where its format allows (framePixels.js),
// else the frame or bitmap drawn on the canvas.
async function readablePixels(data, image) {
  if (data.videoFrame) {
    const copied = await framePixels(image, data.region ?? null, { colour: !data.quick || data.second }).catch(() => null);
    if (copied) return { pixels: copied.pixels, offset: { x: copied.x, y: copied.y } };
  }
  return { pixels: pixelsOf(image, data.videoFrame ? data.region : null), offset: data.offset ?? { x: 0, y: 0 } };
}

const ready = start();
ready.then(
  () => self.postMessage({ type: 'ready' }),
  (err) => self.postMessage({ type: 'failed', reason: String(err?.message ?? err) }),
);

self.onmessage = async ({ data }) => {
  if (data?.type !== 'read') return;
  const { id, quick = false, second = false } = data;
  // An ImageBitmap already cut to its region, or a whole camera frame.
  const image = data.bitmap ?? data.videoFrame;
  const frame = data.frame ?? { width: image.displayWidth ?? image.width, height: image.displayHeight ?? image.height };
  try {
    await ready;
    const started = performance.now();
    const { pixels, offset } = await readablePixels(data, image);
    image.close();
    const read = await readCodes(pixels, quick, second);
    const codes = read.codes.map((c) => ({
      ...c, corners: c.corners.map(([x, y]) => [x + offset.x, y + offset.y]),
    }));
    self.postMessage({
      type: 'result', id, width: frame.width, height: frame.height, codes, ms: performance.now() - started,
      zxingMs: read.zxingMs, zbarMs: read.zbarMs,
    });
  } catch (err) {
    image?.close?.();
    self.postMessage({ type: 'result', id, width: 0, height: 0, codes: [], error: String(err?.message ?? err) });
  }
};
