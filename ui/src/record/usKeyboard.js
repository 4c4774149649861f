// What a US keyboard types for a physical key (`KeyboardEvent.code`), with
// and without Shift, CapsLock left aside. USB wedge scanners ship set to a US
// keyboard: they press the keys that would type the label there, whatever
// layout the station has switched to.

// [code, plain, with Shift]
const PAIRS = [
  ['Backquote', '`', '~'],
  ['Digit1', '1', '!'], ['Digit2', '2', '@'], ['Digit3', '3', '#'], ['Digit4', '4', '$'],
  ['Digit5', '5', '%'], ['Digit6', '6', '^'], ['Digit7', '7', '&'], ['Digit8', '8', '*'],
  ['Digit9', '9', '('], ['Digit0', '0', ')'],
  ['Minus', '-', '_'], ['Equal', '=', '+'],
  ['BracketLeft', '[', '{'], ['BracketRight', ']', '}'], ['Backslash', '\\', '|'],
  ['Semicolon', ';', ':'], ['Quote', "'", '"'],
  ['Comma', ',', '<'], ['Period', '.', '>'], ['Slash', '/', '?'],
  ['Space', ' ', ' '],
  // The keypad types the same with or without Shift (scanners that send
  // digits from the keypad do so with NumLock on).
  ...[...'0123456789'].map((d) => [`Numpad${d}`, d, d]),
  ['NumpadDecimal', '.', '.'], ['NumpadAdd', '+', '+'], ['NumpadSubtract', '-', '-'],
  ['NumpadMultiply', '*', '*'], ['NumpadDivide', '/', '/'],
];

const KEYS = new Map(PAIRS.map(([code, plain, shifted]) => [code, [plain, shifted]]));
for (const letter of 'ABCDEFGHIJKLMNOPQRSTUVWXYZ') KEYS.set(`Key${letter}`, [letter.toLowerCase(), letter]);

// The character, or null for a key that types none (Shift, arrows, Enter, …).
export function usCharacter(code, shift) {
  const pair = KEYS.get(code);
  return pair ? pair[shift ? 1 : 0] : null;
}

// A printable ASCII character: what the station's own Latin layout gives for
// a label's key, which is kept as it is.
export const isPrintableAscii = (text) => typeof text === 'string' && text.length === 1
  && text.charCodeAt(0) >= 0x20 && text.charCodeAt(0) <= 0x7e;
