import { describe, expect, it } from 'vitest';
import {
  codeAction, duplicateWarning, formatElapsed, patternRejects, patternWarning, savedExtension, SCAN_METHODS,
} from '../../src/record/captureRules.js';
import { createRepeatFilter } from '../../src/record/useCameraScan.js';

describe('order pattern', () => {
  it.each([
    ['', 'anything', false],
    ['^SO-\\d+$', 'SO-123', false],
    ['^SO-\\d+$', 'XSO-123', true],
    ['^SO-\\d+$', 'SO-123 ', true],
    ['SO', 'XSO-1', false], // a search, not a whole match
    ['so', 'SO-1', true], // no flags: case matters
    ['(', 'whatever', false], // does not compile: everything passes
    ['[', 'SO-1', false],
  ])('pattern %j, number %j rejected: %s', (pattern, orderNo, rejected) => {
    expect(patternRejects(pattern, orderNo)).toBe(rejected);
  });

  it('words the warnings exactly', () => {
    expect(patternWarning('XSO-1')).toBe('เลข "XSO-1" ไม่ตรงรูปแบบที่กำหนด — ข้าม');
    expect(duplicateWarning('SO-1')).toBe('ออเดอร์ SO-1 เคยบันทึกแล้ว — บันทึกเป็นไฟล์ใหม่');
  });
});

describe('what a captured code does', () => {
  const base = { phase: 'idle', starting: false, currentOrder: '', unsaved: false };
  it.each([
    ['idle', {}, 'A', 'start'],
    ['idle with a start under way', { starting: true }, 'A', 'ignore'],
    ['recording the same order', { phase: 'recording', currentOrder: 'A' }, 'A', 'ignore'],
    ['recording another order', { phase: 'recording', currentOrder: 'A' }, 'B', 'handover'],
    ['saving', { phase: 'saving', currentOrder: 'A' }, 'B', 'ignore'],
    ['idle with an unsaved clip waiting', { unsaved: true }, 'A', 'blocked'],
  ])('%s', (_, state, code, action) => expect(codeAction({ ...base, ...state }, code)).toBe(action));
});

describe('camera repeat suppression', () => {
  it('delivers a code held in view once per 2500 ms since its last delivery', () => {
    const accept = createRepeatFilter();
    const seen = [[0, 'A'], [100, 'A'], [2499, 'A'], [2500, 'A'], [2600, 'B'], [2700, 'A'], [2800, 'A']]
      .filter(([t, text]) => accept(text, 10000 + t))
      .map(([t, text]) => `${text}@${t}`);
    expect(seen).toEqual(['A@0', 'A@2500', 'B@2600', 'A@2700']);
  });
});

describe('display helpers', () => {
  it.each([[0, '00:00'], [9, '00:09'], [10, '00:10'], [61, '01:01'], [5999, '99:59'], [6000, '100:00']])(
    'timer %i s -> %s', (sec, text) => expect(formatElapsed(sec)).toBe(text));

  it.each([['/c/2024-01-01/A.mp4', 'mp4'], ['/c/A.WEBM', 'webm'], ['C:\\x\\A.b.webm', 'webm'], ['noext', '']])(
    'extension of %s', (path, ext) => expect(savedExtension(path)).toBe(ext));

  it('offers the three capture modes in order', () => {
    expect(SCAN_METHODS.map((m) => [m.id, m.icon, m.label])).toEqual([
      ['scanner', '🔫', 'เครื่องยิงบาร์โค้ด'], ['camera', '📷', 'กล้อง'], ['keyboard', '⌨️', 'คีย์บอร์ด'],
    ]);
  });
});
