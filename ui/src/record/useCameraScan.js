// Reads QR codes and barcodes from the scan camera with ZXing, showing the
// camera in the given preview video element.
import { useEffect, useRef } from 'react';
import { BrowserMultiFormatReader } from '@zxing/browser';

export const SCAN_REPEAT_MS = 2500;

// The reader reports the same code on every attempt while it stays in view:
// a code equal to the last delivered one is passed on again only after
// `windowMs` since that delivery. The memory outlives stops of the scan.
export function createRepeatFilter(windowMs = SCAN_REPEAT_MS) {
  let last = { text: '', at: 0 };
  return function accept(text, now = Date.now()) {
    if (text === last.text && now - last.at < windowMs) return false;
    last = { text, at: now };
    return true;
  };
}

export function useCameraScan(enabled, deviceId, videoRef, onCode, windowMs = SCAN_REPEAT_MS,
  makeReader = () => new BrowserMultiFormatReader()) {
  const callback = useRef(onCode);
  callback.current = onCode;
  const newReader = useRef(makeReader); // read when a scan starts, like the callback
  newReader.current = makeReader;
  const filter = useRef(null);
  filter.current ??= createRepeatFilter(windowMs);

  useEffect(() => {
    const video = videoRef.current;
    if (!enabled || !video) return undefined;
    let stopped = false;
    let controls = null;
    const reader = newReader.current();
    reader.decodeFromVideoDevice(deviceId || undefined, video, (result) => {
      if (stopped || !result) return;
      const text = result.getText();
      if (filter.current(text)) callback.current(text);
    }).then(
      (c) => {
        controls = c;
        if (stopped) c.stop(); // the start finished after the scan was switched off
      },
      (err) => {
        if (!stopped) console.error('camera scan error:', err);
      },
    );
    return () => {
      stopped = true;
      if (controls) controls.stop();
    };
  }, [enabled, deviceId, videoRef]);
}
