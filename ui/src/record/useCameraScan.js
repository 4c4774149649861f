// Reads QR codes and barcodes from a camera with ZXing (scan/barcodeReader.js,
// WebAssembly in its own thread, prepared once for the page's life:
// scan/sharedReader.js) and delivers order numbers to the Record screen.
// Idle, it reads the scan camera's picture, shown in the stage's preview.
// With the hands-free setting it goes on reading while a clip records: the
// scan camera's picture when that is another camera, or else the recording's
// own frames (the camera is opened once), which the recording hands to
// `tapFrame`. Hands-free, product codes and orders already recorded on this
// visit of the screen never start a recording from the camera; the stage
// shows them for a moment instead (`notice`).
import { useCallback, useEffect, useRef, useState } from 'react';
import { attachSharedReader } from './scan/sharedReader.js';
import {
  aimingRect, createSteadyCode, handOverCandidate, handsFreeIdleChoice, idleChoice, productInAim,
} from './scan/codeChoice.js';
import { playCue } from '../sound/cues.js';

export const SCAN_REPEAT_MS = 2500;
export const SCAN_READER_DOWN = 'ตัวอ่านบาร์โค้ดเริ่มทำงานไม่ได้ — กำลังเริ่มใหม่… ระหว่างนี้ใช้เครื่องยิงบาร์โค้ดหรือคีย์บอร์ดได้';
// During a recording about ten frames a second are read: two in a row
// (about 0.2 s) make a hand-over, and the recording keeps the processor.
export const RECORDING_READ_INTERVAL_MS = 100;
export const HANDOVER_FRAMES = 2;
// A recording hands over only once it has run this long: a label already in
// view when it started (the next one, laid down at once) would otherwise end
// it before the recorder has delivered a single frame, and file it empty.
export const HANDOVER_MIN_AGE_MS = 1000;
// During a recording only codes centred in the aiming frame count, so only
// the frame and a margin around it (this share of its size on each side) is
// read: a quarter of the picture's pixels.
const AIM_MARGIN = 0.15;
// How long the stage shows a product code or an order already recorded
// after it was last seen.
export const NOTICE_MS = 1500;
export const productNotice = (text) => `สินค้า: ${text}`;
export const recordedNotice = (text) => `บันทึกไปแล้ว: ${text} — บันทึกซ้ำได้ในโหมดเครื่องยิงบาร์โค้ดหรือคีย์บอร์ด`;

// The reader reports the same code on every frame while it stays in view:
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

// The scan camera and the recording camera are one when both name the
// same device, or both are the default.
export const sameCamera = (scanDeviceId, recordDeviceId) => (scanDeviceId || '') === (recordDeviceId || '');

function stopTracks(stream) {
  if (stream) for (const track of stream.getTracks()) track.stop();
}

// Calls onFrame with every frame of the camera's track (a VideoFrame, closed
// once onFrame returns) until the returned function is called.
function everyTrackFrame(track, onFrame) {
  const frames = new MediaStreamTrackProcessor({ track }).readable.getReader();
  let running = true;
  (async () => {
    while (running) {
      const { value, done } = await frames.read().catch(() => ({ done: true }));
      if (done) break;
      try {
        if (running) onFrame(value);
      } finally {
        value.close();
      }
    }
  })();
  return () => {
    running = false;
    frames.cancel().catch(() => {});
  };
}

// Calls onFrame for every new frame of the video element until the returned
// function is called.
function everyFrame(video, onFrame) {
  let running = true;
  let id = 0;
  if (typeof video.requestVideoFrameCallback === 'function') {
    const next = () => {
      if (!running) return;
      onFrame();
      id = video.requestVideoFrameCallback(next);
    };
    id = video.requestVideoFrameCallback(next);
    return () => {
      running = false;
      video.cancelVideoFrameCallback?.(id);
    };
  }
  const next = () => {
    if (!running) return;
    onFrame();
    id = requestAnimationFrame(next);
  };
  id = requestAnimationFrame(next);
  return () => {
    running = false;
    cancelAnimationFrame(id);
  };
}

function sourceSize(source) {
  const width = source.displayWidth ?? source.videoWidth ?? source.width;
  const height = source.displayHeight ?? source.videoHeight ?? source.height;
  return width > 0 && height > 0 ? { width, height } : null;
}

// The aiming frame with its margin, in whole pixels within the picture.
export function aimRegion({ width, height }) {
  const aim = aimingRect(width, height);
  const mx = (aim.right - aim.left) * AIM_MARGIN;
  const my = (aim.bottom - aim.top) * AIM_MARGIN;
  const x = Math.max(0, Math.floor(aim.left - mx));
  const y = Math.max(0, Math.floor(aim.top - my));
  return {
    x, y, width: Math.min(width, Math.ceil(aim.right + mx)) - x, height: Math.min(height, Math.ceil(aim.bottom + my)) - y,
  };
}

// options:
//   active       the screen is in camera mode (the reader runs)
//   phase        the Record screen's phase; currentOrder the running order
//   handsFree    the hands-free setting
//   deviceId     the scan camera (empty: the default); recordDeviceId the recording camera
//   pattern      the order pattern
//   onCode       receives each order number
// Answers { status, previewRef, tapFrame, notice }: the reader's status
// ('starting', 'ready', 'failed'), the callback ref for the preview video
// element, the function the recording hands its camera frames to (null when
// the recording's frames are not to be read), and the text the stage shows
// for a moment (a product code, an order already recorded), or ''.
export function useCameraScan({
  active, phase = 'idle', currentOrder = '', handsFree = false, deviceId = '', recordDeviceId = '',
  pattern = '', onCode, windowMs = SCAN_REPEAT_MS, createReader = attachSharedReader, noticeMs = NOTICE_MS,
  handOverAfterMs = HANDOVER_MIN_AGE_MS,
}) {
  const [status, setStatus] = useState('starting');
  const latest = useRef({});
  latest.current = { phase, currentOrder, handsFree, pattern, onCode, handOverAfterMs };
  const filter = useRef(null);
  filter.current ??= createRepeatFilter(windowMs);
  const steady = useRef(null);
  steady.current ??= createSteadyCode(HANDOVER_FRAMES);
  const passed = useRef([]);
  const reader = useRef(null);
  const makeReader = useRef(createReader);
  makeReader.current = createReader;
  const stream = useRef(null);
  const preview = useRef(null);

  // Every order recorded on this visit of the screen joins the passed ones;
  // each one's recording starts its age for the hand-over.
  const orderSince = useRef(0);
  useEffect(() => {
    orderSince.current = Date.now();
    if (currentOrder && !passed.current.includes(currentOrder)) passed.current = [...passed.current, currentOrder];
  }, [currentOrder]);

  // The stage's notice: set when its text changes, kept while it is seen
  // again, cleared `noticeMs` after it was last seen.
  const [notice, setNotice] = useState('');
  const shownNotice = useRef({ text: '', timer: 0 });
  const showNotice = useCallback((text) => {
    const n = shownNotice.current;
    clearTimeout(n.timer);
    if (n.text !== text) {
      setNotice(text);
      playCue('refused'); // a product's code, or an order recorded already: not taken
    }
    n.text = text;
    n.timer = setTimeout(() => {
      n.text = '';
      setNotice('');
    }, noticeMs);
  }, [noticeMs]);
  useEffect(() => () => clearTimeout(shownNotice.current.timer), []);

  const deliver = useCallback((text) => {
    if (text !== null && filter.current(text)) latest.current.onCode(text);
  }, []);

  const onResult = useCallback((frame) => {
    const now = latest.current;
    if (now.phase === 'idle' && !now.handsFree) {
      steady.current(null);
      deliver(idleChoice(frame, now.pattern));
    } else if (now.phase === 'idle') {
      steady.current(null);
      const choice = handsFreeIdleChoice(frame, now.pattern, passed.current);
      if (choice.order !== null) deliver(choice.order);
      else if (choice.product !== null) showNotice(productNotice(choice.product));
      else if (choice.recorded !== null) showNotice(recordedNotice(choice.recorded));
    } else if (now.phase === 'recording' && now.handsFree) {
      const candidate = handOverCandidate(frame, now.pattern, now.currentOrder, passed.current);
      const young = Date.now() - orderSince.current < now.handOverAfterMs;
      deliver(steady.current(young ? null : candidate));
      const product = candidate === null ? productInAim(frame, now.pattern) : null;
      if (product !== null) showNotice(productNotice(product));
    }
  }, [deliver, showNotice]);

  // Camera mode attaches to the reader while it is on.
  useEffect(() => {
    if (!active) return undefined;
    setStatus('starting');
    const r = makeReader.current({ onResult, onStatus: setStatus });
    reader.current = r;
    return () => {
      reader.current = null;
      r.close();
    };
  }, [active, onResult]);

  // Idle, the whole picture is read, a light pass and a thorough one in
  // turn, so an easy code is acted on at once and a hard one still read
  // (the thorough one by ZBar too); during a recording, the aiming frame's
  // part about ten times a second, lightly, by both readers.
  const idleReads = useRef(0);
  const readFrom = (source, release) => {
    const r = reader.current;
    const { phase: p } = latest.current;
    if (!r || (p !== 'idle' && p !== 'recording')) return false;
    if (p === 'idle') {
      if (!r.wantsFrame(0)) return false;
      idleReads.current += 1;
      const quick = idleReads.current % 2 === 1;
      return r.offer(source, { release, quick, second: !quick });
    }
    const size = sourceSize(source);
    return r.offer(source, {
      minIntervalMs: RECORDING_READ_INTERVAL_MS, release, quick: true, second: true, size, region: size && aimRegion(size),
    });
  };

  // The scan camera is open while idle, and during a recording too when
  // hands-free reads it (the scan camera is not the recording camera).
  const separate = !sameCamera(deviceId, recordDeviceId);
  const streamWanted = active && (phase === 'idle' || (handsFree && separate));
  useEffect(() => {
    if (!streamWanted) return undefined;
    let stopped = false;
    let stopFrames = () => {};
    const video = document.createElement('video');
    video.muted = true;
    video.playsInline = true;
    navigator.mediaDevices.getUserMedia({ video: deviceId ? { deviceId: { exact: deviceId } } : true }).then(
      (opened) => {
        if (stopped) {
          stopTracks(opened);
          return;
        }
        stream.current = opened;
        video.srcObject = opened;
        video.play?.()?.catch?.(() => {});
        if (preview.current) preview.current.srcObject = opened;
        // The camera's own frames where the engine gives them; otherwise
        // pictures taken from the playing video.
        const [track] = opened.getVideoTracks?.() ?? [];
        stopFrames = track && typeof MediaStreamTrackProcessor === 'function'
          ? everyTrackFrame(track, (frame) => readFrom(frame))
          : everyFrame(video, () => readFrom(video));
      },
      (err) => {
        if (!stopped) console.error('camera scan error:', err);
      },
    );
    return () => {
      stopped = true;
      stopFrames();
      stopTracks(stream.current);
      stream.current = null;
      video.srcObject = null;
      if (preview.current) preview.current.srcObject = null;
    };
  }, [streamWanted, deviceId]);

  const previewRef = useCallback((element) => {
    preview.current = element;
    if (element && stream.current) element.srcObject = stream.current;
  }, []);

  // A frame of the recording (a VideoFrame, or the video element that shows
  // the camera): read when the reader is free.
  const tapFrame = useCallback((frame) => {
    if (latest.current.phase === 'recording') readFrom(frame);
  }, []);

  const tapsRecording = active && handsFree && !separate;
  return { status, previewRef, tapFrame: tapsRecording ? tapFrame : null, notice };
}
