// A keyboard-wedge barcode scanner types the code and Enter much faster than a
// person: keys that follow each other within 100 ms form one code. The time
// of a key is when it was pressed (the event's own time stamp), not when the
// page got round to it: a page busy for a moment (a caption burnt into every
// frame on a slow station) must not cut a scan in two.
//
// A scanner presses keys, not characters: under a Thai layout (or with
// CapsLock on) the page is told what the layout makes of them, so a label
// SO-10002 would arrive as "ฆฯขๅจจจ/" or "so-10002". Such a burst is read
// back as a US keyboard types its keys (the scanner's own setting). The
// decision is the burst's, not each key's: a Thai layout also gives ASCII for
// a few keys (the 2 of a label types "/"). A burst whose every value is
// printable ASCII with CapsLock off, while the letter keys type Latin
// letters, comes from the station's own Latin layout and is taken as it is.
// Keys typed into fields are never touched.
import { useEffect, useRef } from 'react';
import { isPrintableAscii, usCharacter } from './usKeyboard.js';

export const WEDGE_GAP_MS = 100;

function isTextField(target) {
  const tag = target && target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA';
}

// The wedge's state machine, separate from the window so it can be driven
// with made-up times. handleKey takes a key-down event and the time in ms.
const keyTime = (event) => (typeof event.timeStamp === 'number' && event.timeStamp > 0 ? event.timeStamp : Date.now());

const capsLockOn = (event) => typeof event.getModifierState === 'function' && event.getModifierState('CapsLock');

// What one key adds to a burst: its value under the station's layout (a
// single character, or null) and what a US keyboard types for it (or null).
function pressedKey(event) {
  const value = typeof event.key === 'string' && event.key.length === 1 ? event.key : null;
  const us = usCharacter(event.code, event.shiftKey);
  return value === null && us === null ? null : { value, us, capsLock: capsLockOn(event) };
}

// The text of a burst of pressed keys. `otherLayout`: the last letter key
// seen showed a layout that does not type Latin letters.
export function burstText(keys, otherLayout = false) {
  const fromKeys = otherLayout
    || keys.some((k) => k.capsLock || (k.value !== null && !isPrintableAscii(k.value)));
  return keys.map((k) => (fromKeys ? k.us ?? k.value : k.value) ?? '').join('');
}

// What a letter key says of the layout: true when it types something other
// than ASCII (Thai), false for a Latin letter, null when it tells nothing
// (Shift+W types a quotation mark under the Thai layout too).
function showsOtherLayout(event) {
  if (!/^Key[A-Z]$/.test(event.code ?? '') || typeof event.key !== 'string' || event.key.length !== 1) return null;
  if (!isPrintableAscii(event.key)) return true;
  return /[A-Za-z]/.test(event.key) ? false : null;
}

// Enter, the keypad's Enter, and Tab (many scanners are set to end with it).
// A Tab by a person follows no burst, so the buffer is empty and focus moves on.
const endsCode = (event) => event.key === 'Enter' || event.key === 'Tab'
  || event.code === 'Enter' || event.code === 'NumpadEnter';

export function createWedge(onCode) {
  let burst = [];
  let lastKeyAt = -Infinity;
  // The layout as the last letter key showed it, typed anywhere (fields
  // too): a burst whose keys all type ASCII under the Thai layout as well (a
  // label of 2s and 3s) is read by its keys once the layout has shown itself.
  let otherLayout = false;
  return function handleKey(event, now = keyTime(event)) {
    const inField = isTextField(event.target);
    if (now - lastKeyAt > WEDGE_GAP_MS) burst = [];
    lastKeyAt = now;
    otherLayout = showsOtherLayout(event) ?? otherLayout;
    if (endsCode(event)) {
      const code = burstText(burst, otherLayout).trim();
      burst = [];
      if (code && !inField) {
        event.preventDefault();
        onCode(code);
      }
      return;
    }
    if (inField) return;
    const key = pressedKey(event);
    if (key) burst.push(key);
  };
}

export function useKeyboardWedge(enabled, onCode) {
  const callback = useRef(onCode);
  callback.current = onCode;
  const wedge = useRef(null);
  wedge.current ??= createWedge((code) => callback.current(code));

  useEffect(() => {
    if (!enabled) return undefined;
    const onKeyDown = (event) => wedge.current(event);
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [enabled]);
}
