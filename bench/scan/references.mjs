// The references the app's reader is measured against, on the same pixels:
// ZXing-C++ itself (its WebAssembly build, the library the app's reader
// runs, with the app's own options), ZBar (its WebAssembly build, the binary
// the app ships, through the app's own adapter), and the JS port of ZXing
// that the page used before (@zxing/library, no hints, as the page called it).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import zxingJs from '@zxing/library';
import { prepareZXingModule, readBarcodes } from 'zxing-wasm/reader';
import { READ_OPTIONS } from '../../ui/src/record/scan/readOptions.js';
import { prepareZBar, readZBar } from '../../ui/src/record/scan/zbarReader.js';

const require = createRequire(import.meta.url);
const { BinaryBitmap, HybridBinarizer, MultiFormatReader, RGBLuminanceSource } = zxingJs;
const bytesOf = (buffer) => buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.byteLength);

export async function prepareReferences() {
  const wasm = readFileSync(require.resolve('zxing-wasm/reader/zxing_reader.wasm'));
  await prepareZXingModule({ overrides: { wasmBinary: bytesOf(wasm) }, fireImmediately: true });
  const zbar = readFileSync(new URL('../../ui/node_modules/@undecaf/zbar-wasm/dist/zbar.wasm', import.meta.url));
  await prepareZBar(bytesOf(zbar));
}

const imageData = (rgba, width, height) => ({ data: new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width, height });

// The texts ZXing-C++ reads from an RGBA picture.
export async function cppTexts(rgba, width, height) {
  const results = await readBarcodes(imageData(rgba, width, height), READ_OPTIONS);
  return results.filter((r) => r.isValid).map((r) => r.text);
}

// The texts ZBar reads from the same picture.
export async function zbarTexts(rgba, width, height) {
  return (await readZBar(imageData(rgba, width, height))).map((c) => c.text);
}

// The text the old reader read from the same picture (it gives one code at
// most), or null.
export function oldReaderText(rgba, width, height) {
  const luminances = new Uint8ClampedArray(width * height);
  for (let i = 0, p = 0; i < luminances.length; i++, p += 4) {
    luminances[i] = (rgba[p] * 306 + rgba[p + 1] * 601 + rgba[p + 2] * 117 + 0x200) >> 10;
  }
  const bitmap = new BinaryBitmap(new HybridBinarizer(new RGBLuminanceSource(luminances, width, height)));
  // As the browser package set it up: no hints, then decodeWithState.
  const reader = new MultiFormatReader();
  reader.setHints(new Map());
  const { warn, log } = console;
  console.warn = console.log = () => {}; // it reports each symbology it did not find
  try {
    return reader.decodeWithState(bitmap).getText();
  } catch {
    return null;
  } finally {
    Object.assign(console, { warn, log });
  }
}
