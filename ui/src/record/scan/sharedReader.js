// One barcode reader for the page's whole life: its worker and WebAssembly
// are prepared when the page starts (main.jsx), so that choosing camera mode
// only has to open the camera. Camera mode attaches to it while it is on and
// detaches when it ends; the reader itself stays.
import { createBarcodeReader } from './barcodeReader.js';

let reader = null;
const listeners = new Set();

// Starts the reader unless it runs already; answers it.
export function prepareSharedReader(create = createBarcodeReader) {
  reader ??= create({
    onResult: (result) => { for (const l of listeners) l.onResult(result); },
    onStatus: (status) => { for (const l of listeners) l.onStatus(status); },
  });
  return reader;
}

// The reader as camera mode uses it: results and status changes go to
// `onResult` and `onStatus` until `close` (which detaches, and leaves the
// reader running for the next time). A frame still being read when it
// detaches is answered to nobody.
export function attachSharedReader({ onResult, onStatus = () => {} }) {
  const shared = prepareSharedReader();
  const listener = { onResult, onStatus };
  listeners.add(listener);
  onStatus(shared.status());
  return {
    status: () => shared.status(),
    wantsFrame: (...args) => listeners.has(listener) && shared.wantsFrame(...args),
    offer: (source, options) => listeners.has(listener) && shared.offer(source, options),
    close: () => { listeners.delete(listener); },
  };
}
