// Hands finished clips to the core and keeps a clip whose save failed, so the
// packer's evidence is never lost to a full disk or a missing folder: it waits
// here, outside any screen, until a retry saves it or the packer discards it.
import { saveRecording } from '../api.js';
import { showToast } from '../toast.js';
import { savedExtension } from './captureRules.js';

export const SAVE_FAILED_PREFIX = 'บันทึกไฟล์ไม่สำเร็จ: ';

let waiting = null; // { clip, error } of the clip whose last save failed
let busy = false; // a save is in flight
const listeners = new Set();

function changed() {
  for (const listener of listeners) listener();
}

let snapshot = { waiting, busy };
export function getSaverState() {
  if (snapshot.waiting !== waiting || snapshot.busy !== busy) snapshot = { waiting, busy };
  return snapshot;
}

export function subscribeSaver(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const errorText = (err) => (typeof err === 'string' ? err : String(err?.message ?? err));

export function savedSummary(record) {
  return `${record.order_no} · ${record.file_size_mb} MB · ${record.duration_sec}s`;
}

// Saves one clip: { orderNo, blob, ext, durationSec, scanMethod, operator }.
// Shows the outcome as a toast and calls onSaved after a success. Resolves
// with the Record; on failure keeps the clip waiting and rejects.
export async function saveClip(clip, onSaved) {
  busy = true;
  changed();
  try {
    const bytes = new Uint8Array(await clip.blob.arrayBuffer());
    const record = await saveRecording({
      orderNo: clip.orderNo,
      bytes,
      ext: clip.ext,
      durationSec: clip.durationSec,
      scanMethod: clip.scanMethod,
      operator: clip.operator,
    });
    if (savedExtension(record.file_path) === 'webm') {
      showToast('บันทึกแล้ว (webm) — ติดตั้ง FFmpeg เพื่อได้ไฟล์ .mp4', 'warn');
    } else {
      showToast(`บันทึกแล้ว: ${record.order_no} (${record.file_size_mb} MB)`, 'ok');
    }
    if (waiting?.clip === clip) waiting = null;
    onSaved?.();
    return record;
  } catch (err) {
    showToast(SAVE_FAILED_PREFIX + errorText(err), 'error');
    waiting = { clip, error: errorText(err) };
    throw err;
  } finally {
    busy = false;
    changed();
  }
}

export function retryWaiting(onSaved) {
  if (!waiting || busy) return Promise.resolve(null);
  return saveClip(waiting.clip, onSaved);
}

export function discardWaiting() {
  if (busy) return null;
  const dropped = waiting;
  waiting = null;
  changed();
  return dropped?.clip ?? null;
}
