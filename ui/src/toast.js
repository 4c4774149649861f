// Toasts: the page's one way of reporting results. Anything may raise one with
// showToast; ToastHost is the only listener and draws them.

export const TOAST_EVENT = 'app-toast';

export const TOAST_ICONS = { ok: '✅', warn: '⚠️', error: '❌', info: 'ℹ️' };

export const ERROR_TOAST_MS = 6000;
export const TOAST_MS = 3500;

export function toastDuration(type) {
  return type === 'error' ? ERROR_TOAST_MS : TOAST_MS;
}

export function showToast(message, type = 'info') {
  // The time plus a random fraction keeps two toasts of the same millisecond apart.
  const toast = { id: Date.now() + Math.random(), message: String(message), type };
  window.dispatchEvent(new CustomEvent(TOAST_EVENT, { detail: toast }));
  return toast;
}
