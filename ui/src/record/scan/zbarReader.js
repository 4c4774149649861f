// The second reader: ZBar compiled to WebAssembly (@undecaf/zbar-wasm,
// LGPL-2.1, its binary a separate file beside the page). It reads some codes
// that ZXing-C++ misses (long Code 128 on busy backgrounds, damaged EAN-13)
// and runs only on frames where ZXing-C++ found no order. Its answers take
// the shape describeCodes gives ZXing's: text, ZXing's name of the
// symbology, and four corners.
import {
  ZBarConfigType, ZBarScanner, ZBarSymbolType, getInstance, scanImageData, setModuleArgs,
} from '@undecaf/zbar-wasm';

const FORMAT_NAMES = new Map([
  [ZBarSymbolType.ZBAR_EAN2, 'EAN2'], [ZBarSymbolType.ZBAR_EAN5, 'EAN5'], [ZBarSymbolType.ZBAR_EAN8, 'EAN8'],
  [ZBarSymbolType.ZBAR_UPCE, 'UPCE'], [ZBarSymbolType.ZBAR_ISBN10, 'ISBN10'], [ZBarSymbolType.ZBAR_UPCA, 'UPCA'],
  [ZBarSymbolType.ZBAR_EAN13, 'EAN13'], [ZBarSymbolType.ZBAR_ISBN13, 'ISBN13'], [ZBarSymbolType.ZBAR_I25, 'ITF'],
  [ZBarSymbolType.ZBAR_DATABAR, 'DataBar'], [ZBarSymbolType.ZBAR_DATABAR_EXP, 'DataBarExp'],
  [ZBarSymbolType.ZBAR_CODABAR, 'Codabar'], [ZBarSymbolType.ZBAR_CODE39, 'Code39'],
  [ZBarSymbolType.ZBAR_PDF417, 'PDF417'], [ZBarSymbolType.ZBAR_QRCODE, 'QRCode'],
  [ZBarSymbolType.ZBAR_CODE93, 'Code93'], [ZBarSymbolType.ZBAR_CODE128, 'Code128'],
]);

let scanner = null;

// Builds ZBar from its binary's bytes (nothing is fetched) and its scanner:
// every symbology but SQ codes, which no label carries.
export async function prepareZBar(wasmBinary) {
  setModuleArgs({ wasmBinary });
  await getInstance();
  scanner = await ZBarScanner.create();
  scanner.setConfig(ZBarSymbolType.ZBAR_SQCODE, ZBarConfigType.ZBAR_CFG_ENABLE, 0);
}

// The bounding box of the points where ZBar saw the symbol, as four corners.
function corners(points) {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const [left, right, top, bottom] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  return [[left, top], [right, top], [right, bottom], [left, bottom]];
}

// ZBar answers a UPC-A as the EAN-13 it also is (a leading 0); ZXing
// answers the UPC-A, and so does this adapter, so that both readers give the
// same text for the same code.
function asZXingNames(code) {
  if (code.format === 'EAN13' && code.text.length === 13 && code.text.startsWith('0')) {
    return { ...code, format: 'UPCA', text: code.text.slice(1) };
  }
  return code;
}

// The codes ZBar reads from RGBA pixels ({ data, width, height }).
export async function readZBar(pixels) {
  if (!scanner) throw new Error('ZBar is not prepared');
  const symbols = await scanImageData(pixels, scanner);
  return symbols
    .filter((s) => FORMAT_NAMES.has(s.type) && s.points.length > 0)
    .map((s) => asZXingNames({ text: s.decode('utf-8'), format: FORMAT_NAMES.get(s.type), corners: corners(s.points) }))
    .filter((c) => c.text);
}
