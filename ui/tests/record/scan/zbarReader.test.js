// @vitest-environment node
// The second reader on real pixels: symbols drawn by zint, read by the ZBar
// binary the page ships, answered in ZXing's names and texts.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { prepareZBar, readZBar } from '../../../src/record/scan/zbarReader.js';

let dir;
beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), 'velkor-zbar-'));
  const wasm = readFileSync(new URL('../../../node_modules/@undecaf/zbar-wasm/dist/zbar.wasm', import.meta.url));
  await prepareZBar(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
});
afterAll(() => rmSync(dir, { recursive: true, force: true }));

// RGBA pixels of a zint symbol (with its quiet zones) on a white border.
function symbol(type, data) {
  const png = join(dir, `${type}.png`);
  execFileSync('zint', ['-b', String(type), '-d', data, '--notext', '--quietzones', '--scale=3', '-o', png]);
  const [width, height] = execFileSync('identify', ['-format', '%w %h', png]).toString().split(' ').map(Number);
  const rgba = execFileSync('convert', [png, '-depth', '8', 'rgba:-'], { maxBuffer: width * height * 4 + 1024 });
  return { data: new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width, height };
}

describe('ZBar', () => {
  it.each([
    ['an EAN-13', 13, '885123456789', { text: '8851234567898', format: 'EAN13' }],
    ['a UPC-A, as ZXing names it (not the EAN-13 with a leading 0)', 34, '03600029145', { text: '036000291452', format: 'UPCA' }],
    ['a Code 128 label', 20, 'SO-HF-1', { text: 'SO-HF-1', format: 'Code128' }],
  ])('reads %s', async (_, type, data, expected) => {
    const [code] = await readZBar(symbol(type, data));
    expect(code).toMatchObject(expected);
    expect(code.corners).toHaveLength(4);
  });

  it('reads nothing from an empty picture', async () => {
    expect(await readZBar({ data: new Uint8ClampedArray(64 * 48 * 4).fill(255), width: 64, height: 48 })).toEqual([]);
  });
});
