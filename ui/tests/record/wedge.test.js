import { describe, expect, it, vi } from 'vitest';
import { renderHook } from '@testing-library/react';
import { createWedge, useKeyboardWedge } from '../../src/record/useKeyboardWedge.js';

const body = { tagName: 'BODY' };
const input = { tagName: 'INPUT' };
const textarea = { tagName: 'TEXTAREA' };

// keys: [key, ms since the previous key, target?]
function play(keys) {
  const codes = [];
  const handle = createWedge((code) => codes.push(code));
  const prevented = [];
  let t = 1000;
  for (const [key, gap, target = body] of keys) {
    t += gap;
    const event = { key, target, preventDefault: () => prevented.push(key) };
    handle(event, t);
  }
  return { codes, prevented };
}

const typed = (text, gap, enterGap = gap, target = body) => [
  ...[...text].map((ch, i) => [ch, i === 0 ? 1000 : gap, target]),
  ['Enter', enterGap, target],
];

describe('keyboard wedge timing', () => {
  it('times keys by when they were pressed, not by when a busy page handled them', () => {
    const codes = [];
    const handle = createWedge((code) => codes.push(code));
    const realNow = Date.now;
    let handledAt = 5000;
    Date.now = () => handledAt;
    try {
      // Pressed 15 ms apart, handled 400 ms apart.
      [...'SO-7', 'Enter'].forEach((key, i) => {
        handle({ key, target: body, timeStamp: 100 + 15 * i, preventDefault() {} });
        handledAt += 400;
      });
    } finally {
      Date.now = realNow;
    }
    expect(codes).toEqual(['SO-7']);
  });


  it.each([
    ['keys 20 ms apart', typed('SO-1', 20), ['SO-1']],
    ['a gap of exactly 100 ms still counts', typed('SO-1', 100), ['SO-1']],
    ['a 101 ms gap before Enter delivers nothing', typed('SO-1', 20, 101), []],
    ['a 150 ms pause before Enter delivers nothing', typed('SO-1', 20, 150), []],
    ['a pause between characters drops what came before it',
      [['A', 1000], ['B', 20], ['C', 250], ['D', 20], ['Enter', 20]], ['CD']],
    ['blanks around the code are trimmed', typed('  SO-9 ', 10), ['SO-9']],
    ['a code of blanks only delivers nothing', typed('   ', 10), []],
    ['Shift and other named keys add nothing',
      [['Shift', 1000], ['S', 5], ['Shift', 5], ['O', 5], ['ArrowLeft', 5], ['Enter', 5]], ['SO']],
    ['two codes in a row', [...typed('A1', 20), ...typed('B2', 20)], ['A1', 'B2']],
    ['Enter alone delivers nothing', [['Enter', 1000]], []],
  ])('%s', (_, keys, expected) => {
    expect(play(keys).codes).toEqual(expected);
  });

  it('ignores keys aimed at inputs and text areas, and an Enter there empties the buffer', () => {
    expect(play(typed('SO-1', 20, 20, input)).codes).toEqual([]);
    expect(play(typed('SO-1', 20, 20, textarea)).codes).toEqual([]);
    // Typed outside, Enter inside a field: nothing, and the buffer is gone.
    const keys = [...typed('SO-1', 20).slice(0, -1), ['Enter', 20, input], ['Enter', 20]];
    expect(play(keys).codes).toEqual([]);
  });

  it('cancels the default action of the Enter that completes a code, and only that one', () => {
    expect(play(typed('SO-1', 20)).prevented).toEqual(['Enter']);
    expect(play(typed('SO-1', 20, 150)).prevented).toEqual([]);
    expect(play(typed('SO-1', 20, 20, input)).prevented).toEqual([]);
  });
});

describe('useKeyboardWedge', () => {
  const press = (key) => window.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true }));

  it('listens on the window only while enabled and mounted', () => {
    const onCode = vi.fn();
    const { rerender, unmount } = renderHook(({ on }) => useKeyboardWedge(on, onCode), { initialProps: { on: true } });
    for (const k of ['A', '1', 'Enter']) press(k);
    expect(onCode).toHaveBeenCalledWith('A1');

    rerender({ on: false });
    for (const k of ['B', '2', 'Enter']) press(k);
    rerender({ on: true });
    for (const k of ['C', '3', 'Enter']) press(k);
    unmount();
    for (const k of ['D', '4', 'Enter']) press(k);
    expect(onCode.mock.calls).toEqual([['A1'], ['C3']]);
  });

  it('marks the completing Enter as handled', () => {
    renderHook(() => useKeyboardWedge(true, () => {}));
    press('X');
    const enter = new KeyboardEvent('keydown', { key: 'Enter', cancelable: true });
    window.dispatchEvent(enter);
    expect(enter.defaultPrevented).toBe(true);
  });
});
