// Which code of a camera frame is the order number: idle, and for a hand-over
// during a recording.
import { describe, expect, it } from 'vitest';
import {
  aimingRect, createSteadyCode, handOverCandidate, handsFreeIdleChoice, idleChoice, productInAim,
} from '../../../src/record/scan/codeChoice.js';

// A code of `text` centred on (x, y) in a 1280x720 frame.
const code = (text, x, y, half = 40, format = 'QRCode') => ({
  text, format, corners: [[x - half, y - half], [x + half, y - half], [x + half, y + half], [x - half, y + half]],
});
const frame = (...codes) => ({ width: 1280, height: 720, codes });

describe('the aiming frame', () => {
  it.each([
    [1280, 720, { left: 384, right: 896, top: 129.6, bottom: 590.4 }],
    // 4:3 fills the stage's height: the frame reaches past its sides less
    [960, 720, { left: 384 - 160, right: 896 - 160, top: 129.6, bottom: 590.4 }],
    // a wider picture is letterboxed above and below
    [1280, 540, { left: 384, right: 896, top: 129.6 - 90, bottom: 590.4 - 90 }],
  ])('of a %ix%i picture', (w, h, rect) => {
    const got = aimingRect(w, h);
    for (const key of Object.keys(rect)) expect(got[key]).toBeCloseTo(rect[key], 6);
  });
});

describe('idle choice', () => {
  it.each([
    ['the one code', [code('SO-1', 100, 100)], '', 'SO-1'],
    ['the code nearest the centre of the aiming frame', [code('A', 100, 100), code('B', 700, 400), code('C', 1200, 700)], '', 'B'],
    ['the code that matches the pattern, however far', [code('8851234567890', 640, 360), code('SO-77', 50, 50)], '^SO-\\d+$', 'SO-77'],
    ['among matching codes, the nearest', [code('SO-1', 50, 50), code('SO-2', 600, 300), code('X', 640, 360)], '^SO-', 'SO-2'],
    ['one code when all fail the pattern (for one warning)', [code('X1', 50, 50), code('X2', 640, 360)], '^SO-', 'X2'],
    ['any code when the pattern does not compile', [code('X1', 640, 360)], '(', 'X1'],
    ['nothing from an empty frame', [], '', null],
  ])('%s', (_, codes, pattern, expected) => expect(idleChoice(frame(...codes), pattern)).toBe(expected));
});

describe('hand-over candidate', () => {
  const label = code('SO-2', 640, 360);
  it.each([
    ['a matching label inside the aiming frame', [label], '^SO-', 'SO-1', [], 'SO-2'],
    ['no pattern: any code inside', [code('8850000000001', 640, 360)], '', 'SO-1', [], '8850000000001'],
    ['a product code that fails the pattern', [code('8850000000001', 640, 360)], '^SO-', 'SO-1', [], null],
    ['the running order\'s own label', [code('SO-1', 640, 360)], '^SO-', 'SO-1', [], null],
    ['an order recorded before on this screen', [label], '^SO-', 'SO-3', ['SO-2'], null],
    ['a label outside the aiming frame', [code('SO-2', 150, 360)], '^SO-', 'SO-1', [], null],
    ['the inside one of two', [code('SO-9', 150, 360), code('SO-2', 800, 500)], '^SO-', 'SO-1', [], 'SO-2'],
    ['the other code beside the own label', [code('SO-1', 640, 360), code('SO-2', 850, 300)], '^SO-', 'SO-1', [], 'SO-2'],
  ])('%s', (_, codes, pattern, running, passed, expected) =>
    expect(handOverCandidate(frame(...codes), pattern, running, passed)).toBe(expected));
});

// A product's code of this symbology centred on (x, y).
const product = (text, x, y, format = 'EAN13') => code(text, x, y, 40, format);

describe('hands-free idle choice', () => {
  const none = { order: null, product: null, recorded: null };
  it.each([
    ['a label beside a product nearer the centre', [product('8851234567898', 640, 360), code('SO-1', 100, 100)], '', [],
      { ...none, order: 'SO-1' }],
    ['a product alone, of each retail symbology', [product('8851234567898', 640, 360)], '', [],
      { ...none, product: '8851234567898' }],
    ['a UPC-A', [product('036000291452', 640, 360, 'UPCA')], '', [], { ...none, product: '036000291452' }],
    ['an EAN-8 or UPC-E outside the frame', [product('96385074', 50, 50, 'EAN8'), product('01234565', 20, 710, 'UPCE')], '', [],
      { ...none, product: '96385074' }],
    ['an add-on', [product('12345', 640, 360, 'EAN5')], '', [], { ...none, product: '12345' }],
    ['a product that the pattern accepts is an order', [product('8851234567898', 640, 360)], '^885\\d{10}$', [],
      { ...none, order: '8851234567898' }],
    ['a product that fails the pattern is still a product, with no warning', [product('8851234567898', 640, 360)], '^SO-', [],
      { ...none, product: '8851234567898' }],
    ['a pattern that does not compile accepts no product', [product('8851234567898', 640, 360)], '(', [],
      { ...none, product: '8851234567898' }],
    ['the same digits in a QR code are no product', [code('8851234567898', 640, 360)], '', [], { ...none, order: '8851234567898' }],
    ['an order recorded before', [code('SO-1', 640, 360)], '', ['SO-1'], { ...none, recorded: 'SO-1' }],
    ['a new order beside a recorded one', [code('SO-1', 640, 360), code('SO-2', 100, 100)], '', ['SO-1'], { ...none, order: 'SO-2' }],
    ['a recorded order and a product', [code('SO-1', 640, 360), product('8851234567898', 100, 100)], '', ['SO-1'],
      { ...none, product: '8851234567898', recorded: 'SO-1' }],
    ['nothing', [], '', [], none],
  ])('%s', (_, codes, pattern, recorded, expected) =>
    expect(handsFreeIdleChoice(frame(...codes), pattern, recorded)).toEqual(expected));
});

describe('products during a hands-free recording', () => {
  it.each([
    ['an EAN-13 in the aiming frame does not hand over', [product('8851234567898', 640, 360)], '', null, '8851234567898'],
    ['nor a UPC-A', [product('036000291452', 640, 360, 'UPCA')], '', null, '036000291452'],
    ['a product outside the frame is not shown', [product('8851234567898', 100, 360)], '', null, null],
    ['a product beside the next label', [product('8851234567898', 640, 360), code('SO-2', 700, 400)], '', 'SO-2', '8851234567898'],
    ['a product that the pattern accepts hands over', [product('8851234567898', 640, 360)], '^\\d{13}$', '8851234567898', null],
  ])('%s', (_, codes, pattern, candidate, shown) => {
    expect(handOverCandidate(frame(...codes), pattern, 'SO-1', [])).toBe(candidate);
    expect(productInAim(frame(...codes), pattern)).toBe(shown);
  });
});

describe('steady code', () => {
  it('passes a code read in two frames in a row, once', () => {
    const steady = createSteadyCode(2);
    expect(['A', 'B', 'B', 'B', null, 'B', 'A', 'A'].map((c) => steady(c))).toEqual(
      [null, null, 'B', null, null, null, null, 'A']);
  });
});
