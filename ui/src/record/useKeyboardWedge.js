// A keyboard-wedge barcode scanner types the code and Enter much faster than a
// person: keys that follow each other within 100 ms form one code. The time
// of a key is when it was pressed (the event's own time stamp), not when the
// page got round to it: a page busy for a moment (a caption burnt into every
// frame on a slow station) must not cut a scan in two.
import { useEffect, useRef } from 'react';

export const WEDGE_GAP_MS = 100;

function isTextField(target) {
  const tag = target && target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA';
}

// The wedge's state machine, separate from the window so it can be driven
// with made-up times. handleKey takes a key-down event and the time in ms.
const keyTime = (event) => (typeof event.timeStamp === 'number' && event.timeStamp > 0 ? event.timeStamp : Date.now());

export function createWedge(onCode) {
  let buffer = '';
  let lastKeyAt = -Infinity;
  return function handleKey(event, now = keyTime(event)) {
    const inField = isTextField(event.target);
    if (now - lastKeyAt > WEDGE_GAP_MS) buffer = '';
    lastKeyAt = now;
    if (event.key === 'Enter') {
      const code = buffer.trim();
      buffer = '';
      if (code && !inField) {
        event.preventDefault();
        onCode(code);
      }
      return;
    }
    if (typeof event.key === 'string' && event.key.length === 1 && !inField) buffer += event.key;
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
