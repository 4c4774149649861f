import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import ToastHost from '../src/ToastHost.jsx';
import { TOAST_EVENT, showToast } from '../src/toast.js';

const messages = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);

describe('showToast', () => {
  it('dispatches app-toast with the record, type info by default', () => {
    const seen = [];
    const listener = (event) => seen.push(event.detail);
    window.addEventListener(TOAST_EVENT, listener);
    showToast('บันทึกแล้ว');
    showToast('ผิดพลาด', 'error');
    window.removeEventListener(TOAST_EVENT, listener);
    expect(seen.map(({ message, type }) => ({ message, type }))).toEqual([
      { message: 'บันทึกแล้ว', type: 'info' },
      { message: 'ผิดพลาด', type: 'error' },
    ]);
    expect(seen[0].id).not.toBe(seen[1].id);
  });
});

describe('ToastHost', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['error', 6000],
    ['ok', 3500],
    ['warn', 3500],
    ['info', 3500],
  ])('removes a %s toast after %i ms, not before', (type, ms) => {
    render(<ToastHost />);
    act(() => { showToast(`ข้อความ ${type}`, type); });
    const toast = document.querySelector('.toast');
    expect(toast.className).toBe(`toast toast-${type}`);
    act(() => { vi.advanceTimersByTime(ms - 1); });
    expect(messages()).toHaveLength(1);
    act(() => { vi.advanceTimersByTime(1); });
    expect(messages()).toHaveLength(0);
  });

  it('shows the icon of the type before the message', () => {
    render(<ToastHost />);
    act(() => {
      showToast('a', 'ok');
      showToast('b', 'warn');
      showToast('c', 'error');
      showToast('d');
    });
    expect(messages()).toEqual(['✅a', '⚠️b', '❌c', 'ℹ️d']);
  });

  it('removes a toast at once when clicked, and only that one', () => {
    render(<ToastHost />);
    act(() => {
      showToast('แรก', 'error');
      showToast('สอง', 'error');
    });
    fireEvent.click(screen.getByText('แรก'));
    expect(messages()).toEqual(['❌สอง']);
    // The clicked toast's timer is gone with it; the other still expires on time.
    act(() => { vi.advanceTimersByTime(6000); });
    expect(messages()).toEqual([]);
  });

  it('stacks toasts in arrival order, each expiring on its own clock', () => {
    render(<ToastHost />);
    act(() => { showToast('1 ok', 'ok'); });
    act(() => { vi.advanceTimersByTime(1000); });
    act(() => { showToast('2 error', 'error'); });
    act(() => { vi.advanceTimersByTime(1000); });
    act(() => { showToast('3 info'); });
    expect(messages()).toEqual(['✅1 ok', '❌2 error', 'ℹ️3 info']);
    act(() => { vi.advanceTimersByTime(1500); }); // t=3500: the ok toast ends
    expect(messages()).toEqual(['❌2 error', 'ℹ️3 info']);
    act(() => { vi.advanceTimersByTime(2000); }); // t=5500: the info toast ends
    expect(messages()).toEqual(['❌2 error']);
    act(() => { vi.advanceTimersByTime(1500); }); // t=7000: the error toast ends
    expect(messages()).toEqual([]);
  });

  it('stops listening when unmounted', () => {
    const { unmount } = render(<ToastHost />);
    unmount();
    expect(() => act(() => { showToast('late', 'error'); vi.runAllTimers(); })).not.toThrow();
    expect(messages()).toEqual([]);
  });
});
