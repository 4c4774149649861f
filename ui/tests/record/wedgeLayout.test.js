// The wedge reads what the scanner pressed: every printable ASCII character
// a label can hold, sent as its US key with or without Shift, comes through
// under the US and the Thai (Kedmanee) layout, with CapsLock off and on.
import { describe, expect, it } from 'vitest';
import { createWedge } from '../../src/record/useKeyboardWedge.js';

// The keyboard's four rows by physical key, with what the US and the Thai
// Kedmanee layouts type on each, without and with Shift.
const digitCodes = [...'1234567890'].map((d) => `Digit${d}`);
const letterCodes = (letters) => [...letters].map((l) => `Key${l}`);
const ROWS = [
  {
    codes: ['Backquote', ...digitCodes, 'Minus', 'Equal'],
    us: ['`1234567890-=', '~!@#$%^&*()_+'],
    th: ['_ๅ/-ภถุึคตจขช', '%+๑๒๓๔ู฿๕๖๗๘๙'],
  },
  {
    codes: [...letterCodes('QWERTYUIOP'), 'BracketLeft', 'BracketRight', 'Backslash'],
    us: ['qwertyuiop[]\\', 'QWERTYUIOP{}|'],
    th: ['ๆไำพะัีรนยบลฃ', '๐"ฎฑธํ๊ณฯญฐ,ฅ'],
  },
  {
    codes: [...letterCodes('ASDFGHJKL'), 'Semicolon', 'Quote'],
    us: ["asdfghjkl;'", 'ASDFGHJKL:"'],
    th: ['ฟหกดเ้่าสวง', 'ฤฆฏโฌ็๋ษศซ.'],
  },
  {
    codes: [...letterCodes('ZXCVBNM'), 'Comma', 'Period', 'Slash'],
    us: ['zxcvbnm,./', 'ZXCVBNM<>?'],
    th: ['ผปแอิืทมใฝ', '()ฉฮฺ์?ฒฬฦ'],
  },
];

// Every key as { code, shift, us, th }, and the space bar.
const KEYS = [
  ...ROWS.flatMap(({ codes, us, th }) => [false, true].flatMap((shift) => codes.map((code, i) => ({
    code, shift, us: [...us[shift ? 1 : 0]][i], th: [...th[shift ? 1 : 0]][i],
  })))),
  { code: 'Space', shift: false, us: ' ', th: ' ' },
];
const keyFor = new Map(KEYS.map((k) => [k.us, k]));

const PRINTABLE_ASCII = Array.from({ length: 0x7f - 0x20 }, (_, i) => String.fromCharCode(0x20 + i));

const swapCase = (ch) => (ch === ch.toUpperCase() ? ch.toLowerCase() : ch.toUpperCase());

// What the page is told for a key under a layout: CapsLock turns the case of
// a US letter; the Thai layout's values are its own either way.
function keyValue(key, layout, capsLock) {
  if (layout === 'th') return key.th;
  return capsLock && /[a-z]/i.test(key.us) ? swapCase(key.us) : key.us;
}

// The key-down events a scanner sends for a label, 5 ms apart, then the end key.
function scan(label, { layout, capsLock = false, end = { key: 'Enter', code: 'Enter' } }) {
  const modifiers = (shift) => ({ shiftKey: shift, getModifierState: (m) => m === 'CapsLock' && capsLock });
  const events = [];
  for (const ch of label) {
    const key = keyFor.get(ch);
    if (key.shift) events.push({ key: 'Shift', code: 'ShiftLeft', ...modifiers(true) });
    events.push({ key: keyValue(key, layout, capsLock), code: key.code, ...modifiers(key.shift) });
  }
  events.push({ ...end, ...modifiers(false) });
  return events;
}

function deliver(events, { target = { tagName: 'BODY' } } = {}) {
  const codes = [];
  const handle = createWedge((code) => codes.push(code));
  let t = 1000;
  for (const event of events) handle({ target, preventDefault() {}, ...event }, (t += 5));
  return codes;
}

const CONDITIONS = [
  { layout: 'us', capsLock: false },
  { layout: 'us', capsLock: true },
  { layout: 'th', capsLock: false },
  { layout: 'th', capsLock: true },
];

describe('every printable ASCII character, by its key and Shift', () => {
  it('the table covers all of them, each on one key', () => {
    expect(PRINTABLE_ASCII.filter((ch) => !keyFor.has(ch))).toEqual([]);
    expect(KEYS.length).toBe(PRINTABLE_ASCII.length);
  });

  // Each character between a letter and a digit: a label holds more than one key.
  describe.each(CONDITIONS)('layout $layout, CapsLock $capsLock', (condition) => {
    it.each(PRINTABLE_ASCII.map((ch) => [JSON.stringify(ch), ch]))('%s', (_, ch) => {
      const label = `S${ch}1`;
      expect(deliver(scan(label, condition))).toEqual([label]);
    });
  });
});

describe('whole labels', () => {
  const LABELS = [
    'SO-10002', '240612AbCd77', 'LZ#8_9/1.2', 'SO-10003', 'flash-th0123456789a',
    'Order: A+B=C*(1)[2],3;\'x\' "y" \\z@&%$!?~^<>|{}', 'TH 2024 / #77',
  ];
  it.each(CONDITIONS)('layout $layout, CapsLock $capsLock: each filed as the label holds', (condition) => {
    expect(deliver(LABELS.flatMap((label) => scan(label, condition)))).toEqual(LABELS);
  });

  it('a Latin layout of the station itself is taken as typed (a scanner set to that layout)', () => {
    // An AZERTY station: the scanner, set to AZERTY, presses KeyQ for "a".
    const azerty = [
      { key: 'A', code: 'KeyQ', shiftKey: true }, { key: 'Z', code: 'KeyW', shiftKey: true },
      { key: '-', code: 'Digit6' }, { key: '1', code: 'Digit1', shiftKey: true }, { key: 'Enter', code: 'Enter' },
    ];
    expect(deliver(azerty)).toEqual(['AZ-1']);
  });

  it('a burst whose keys all type ASCII under the Thai layout is read by its keys once the layout has shown itself', () => {
    // "23" types "/-" under Kedmanee: alone, the burst cannot tell its layout.
    expect(deliver(scan('23', { layout: 'th' }))).toEqual(['/-']);
    // After a key of the Thai layout (a scan, or a name typed into a field), it can.
    const field = { tagName: 'INPUT' };
    const typedName = [{ key: 'ส', code: 'KeyL', target: field }, { key: 'Enter', code: 'Enter', target: field }];
    expect(deliver([...scan('SO-1', { layout: 'th' }), ...scan('23', { layout: 'th' })])).toEqual(['SO-1', '23']);
    expect(deliver([...typedName, ...scan('23', { layout: 'th' })])).toEqual(['23']);
    // Back on the US layout its first letter says so; the keys read the same either way.
    expect(deliver([...scan('SO-1', { layout: 'th' }), ...scan('A23', { layout: 'us' }), ...scan('23', { layout: 'us' })]))
      .toEqual(['SO-1', 'A23', '23']);
    // A Latin layout of its own (AZERTY: Shift+Digit2 types 2) stays as typed after its letters.
    const azerty = [{ key: 'A', code: 'KeyQ', shiftKey: true }, { key: '2', code: 'Digit2', shiftKey: true }, { key: 'Enter', code: 'Enter' }];
    expect(deliver([...scan('SO-1', { layout: 'th' }), ...azerty])).toEqual(['SO-1', 'A2']);
  });
});

describe('the keys that end a code', () => {
  const ENDS = [
    ['Enter', { key: 'Enter', code: 'Enter' }],
    ['the keypad Enter', { key: 'Enter', code: 'NumpadEnter' }],
    ['Tab', { key: 'Tab', code: 'Tab' }],
  ];
  it.each(ENDS)('%s right after a burst ends it, under either layout', (_, end) => {
    expect(deliver(scan('SO-7', { layout: 'us', end }))).toEqual(['SO-7']);
    expect(deliver(scan('SO-7', { layout: 'th', capsLock: true, end }))).toEqual(['SO-7']);
  });

  it('a Tab after a pause, or with nothing before it, ends nothing and keeps its focus move', () => {
    const codes = [];
    const prevented = [];
    const handle = createWedge((code) => codes.push(code));
    const press = (key, code, t) => handle({ key, code, target: { tagName: 'BODY' }, preventDefault: () => prevented.push(t) }, t);
    press('Tab', 'Tab', 1000);
    press('A', 'KeyA', 2000);
    press('Tab', 'Tab', 2101);
    expect(codes).toEqual([]);
    expect(prevented).toEqual([]);
    press('B', 'KeyB', 3000);
    press('Tab', 'Tab', 3100);
    expect(codes).toEqual(['B']);
    expect(prevented).toEqual([3100]);
  });

  it('a Tab or Enter in a field delivers nothing: text typed there keeps its layout', () => {
    const field = { target: { tagName: 'INPUT' } };
    expect(deliver(scan('SO-7', { layout: 'th', end: { key: 'Tab', code: 'Tab' } }), field)).toEqual([]);
    expect(deliver(scan('SO-7', { layout: 'th' }), field)).toEqual([]);
  });
});

describe('the keypad', () => {
  it('its digits and signs come through under the Thai layout too', () => {
    const pad = [...'12+3-4*5/6.7890'].map((ch) => ({
      key: ch,
      code: { '+': 'NumpadAdd', '-': 'NumpadSubtract', '*': 'NumpadMultiply', '/': 'NumpadDivide', '.': 'NumpadDecimal' }[ch] ?? `Numpad${ch}`,
    }));
    const enter = { key: 'Enter', code: 'NumpadEnter' };
    expect(deliver([...pad, enter])).toEqual(['12+3-4*5/6.7890']);
    // After a Thai letter the burst is read by its keys; the keypad's are the same.
    const thai = [{ key: 'ห', code: 'KeyS', shiftKey: false }, ...pad, enter];
    expect(deliver(thai)).toEqual(['s12+3-4*5/6.7890']);
  });
});
