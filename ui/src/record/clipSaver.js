// Hands finished clips to the core and keeps a clip whose save failed, so the
// packer's evidence is never lost to a full disk or a missing folder: it waits
// here, outside any screen, until a retry saves it or the packer discards it.
import { saveRecording } from '../api.js';
import { errorText } from '../errorText.js';
import { showToast } from '../toast.js';
import { playCue } from '../sound/cues.js';
import { savedExtension } from './captureRules.js';

export const SAVE_FAILED_PREFIX = 'บันทึกไฟล์ไม่สำเร็จ: ';

let waiting = []; // [{ clip, error }] of clips whose last save failed, oldest first
let inFlight = []; // the clips being saved, in the order they were handed over
const listeners = new Set();

function changed() {
  for (const listener of listeners) listener();
}

// { waiting, busy, filing: the order numbers being saved, oldest first }
let snapshot = { waiting, busy: false, filing: [] };
let snapshotOf = inFlight;
export function getSaverState() {
  if (snapshot.waiting !== waiting || snapshotOf !== inFlight) {
    snapshot = { waiting, busy: inFlight.length > 0, filing: inFlight.map((c) => c.orderNo) };
    snapshotOf = inFlight;
  }
  return snapshot;
}

export function subscribeSaver(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function savedSummary(record) {
  return `${record.order_no} · ${record.file_size_mb} MB · ${record.duration_sec}s`;
}

function keepWaiting(clip, error) {
  const entry = { clip, error };
  waiting = waiting.some((w) => w.clip === clip)
    ? waiting.map((w) => (w.clip === clip ? entry : w))
    : [...waiting, entry];
}

function sendClip(clip) {
  // A recording streamed to the core while it was recorded is filed from its
  // journal; a clip held in memory goes whole.
  const marks = { cutShort: clip.cutShort, badPictureSec: clip.badPictureSec };
  if (clip.journal) return clip.journal.finish(clip.durationSec, marks);
  return clip.blob.arrayBuffer().then((buffer) => saveRecording({
    orderNo: clip.orderNo,
    bytes: new Uint8Array(buffer),
    ext: clip.ext,
    durationSec: clip.durationSec,
    scanMethod: clip.scanMethod,
    operator: clip.operator,
    ...marks,
  }));
}

// Saves one clip: { orderNo, ext, durationSec, scanMethod, operator,
// cutShort, badPictureSec } with `journal` (see journalUpload.js) or `blob`.
// Shows the outcome as a toast and calls onSaved after a success. Several
// may be under way at once (the next order records while the last is
// filed): the core files them one by one in the order they were handed
// over, so their toasts come in that order. Resolves with the Record; on
// failure keeps the clip waiting, beside any other waiting ones, and rejects.
export async function saveClip(clip, onSaved) {
  inFlight = [...inFlight, clip];
  changed();
  try {
    const record = await sendClip(clip);
    const ext = savedExtension(record.file_path);
    if (ext === 'webm' || ext === 'mkv') {
      // Filed in the recorder's own format: no ffmpeg made an MP4 of it.
      showToast(`บันทึกแล้ว (${ext}) — ติดตั้ง FFmpeg เพื่อได้ไฟล์ .mp4`, 'warn');
    } else {
      showToast(`บันทึกแล้ว: ${record.order_no} (${record.file_size_mb} MB)`, 'ok');
    }
    playCue('filed');
    waiting = waiting.filter((w) => w.clip !== clip);
    onSaved?.();
    return record;
  } catch (err) {
    showToast(SAVE_FAILED_PREFIX + errorText(err), 'error');
    playCue('error');
    keepWaiting(clip, errorText(err));
    throw err;
  } finally {
    inFlight = inFlight.filter((c) => c !== clip);
    changed();
  }
}

// Tries every waiting clip again, oldest first. Resolves with the Record of
// the last one saved, or null.
export async function retryWaiting(onSaved) {
  if (inFlight.length > 0) return null;
  let last = null;
  for (const { clip } of waiting) {
    try {
      last = await saveClip(clip, onSaved);
    } catch {
      // stays waiting with its new error
    }
  }
  return last;
}

// Throws away the oldest waiting clip, on the packer's word.
export function discardWaiting() {
  if (inFlight.length > 0 || waiting.length === 0) return null;
  const [{ clip }] = waiting;
  waiting = waiting.slice(1);
  changed();
  clip.journal?.discard().catch(() => {}); // a journal left behind is recovered later, never lost
  return clip;
}
