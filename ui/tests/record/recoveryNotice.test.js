import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { keptText, recoveredText, reportRecovery, unplayableText } from '../../src/record/recoveryNotice.js';

let toasts;
const onToast = (e) => toasts.push([e.detail.type, e.detail.message]);
beforeEach(() => { toasts = []; window.addEventListener('app-toast', onToast); });
afterEach(() => window.removeEventListener('app-toast', onToast));

describe('the recovery notice', () => {
  it.each([
    [{ recovered: 0, kept: 0, unplayable: 0 }, [], false],
    [{ recovered: 2, kept: 0, unplayable: 0 }, [['ok', recoveredText(2)]], true],
    [{ recovered: 0, kept: 1, unplayable: 0, error: 'ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวีดีโอ' },
      [['error', keptText(1, 'ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวีดีโอ')]], false],
    [{ recovered: 1, kept: 0, unplayable: 1, unplayableOrders: ['SO-9'] },
      [['ok', recoveredText(1)], ['warn', unplayableText(1, ['SO-9'])]], true],
  ])('%o', (report, expected, filed) => {
    expect(reportRecovery(report)).toBe(filed);
    expect(toasts).toEqual(expected);
  });

  it('names the count and the orders', () => {
    expect(recoveredText(3)).toContain('3 คลิป');
    expect(unplayableText(1, ['SO-9'])).toContain('(SO-9)');
  });
});
