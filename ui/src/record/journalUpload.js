// Streams one recording to the core while it is being recorded, so that a
// crash, a killed process or a closed window cannot take the clip with it.
// The core keeps a journal of the recording on disk; this side holds only
// the pieces the core has not acknowledged yet, one append in flight at a
// time so the journal keeps the recorder's order.
//
// When no journal can be opened (the data folder refuses it), every piece is
// kept here and the clip is saved whole at the stop, as it always could be.
import { appendRecording, beginRecording, discardRecording, finishRecording, saveRecording } from '../api.js';

// The piece as standard base64, read by the engine itself.
export function blobToBase64(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

// meta: { orderNo, scanMethod, operator, mimeType, ext }.
export function createJournalUpload(meta) {
  const pending = []; // pieces (Blobs) not yet in the journal, in order
  let recordingId = null;
  let pumping = null;
  let lastError = null;
  let finished = false;

  const opened = beginRecording(meta).then(
    (id) => { recordingId = id; },
    () => {}, // kept in memory instead
  );

  async function drain() {
    await opened;
    if (recordingId === null) return;
    while (pending.length > 0) {
      const piece = pending[0];
      await appendRecording(recordingId, await blobToBase64(piece));
      pending.shift();
    }
  }

  // One drain at a time; a failed append leaves its piece first in line for
  // the next attempt.
  function pump() {
    pumping ??= drain().then(
      () => { pumping = null; lastError = null; },
      (err) => { pumping = null; lastError = err; throw err; },
    );
    return pumping;
  }

  return {
    meta,
    push(piece) {
      if (finished || !piece || piece.size === 0) return;
      pending.push(piece);
      pump().catch(() => {}); // retried with the next piece and at the stop
    },
    // How many pieces wait for the core (for tests and the shift check).
    get pendingCount() { return pending.length; },
    get lastError() { return lastError; },
    // Files the recording; resolves with its Record. Safe to call again
    // after a failure: what is not in the journal yet is sent first.
    // `marks`: what the page saw of the camera ({ cutShort, badPictureSec }).
    async finish(durationSec, marks) {
      finished = true;
      await opened;
      if (recordingId === null) {
        const bytes = new Uint8Array(await new Blob(pending, { type: meta.mimeType || 'video/webm' }).arrayBuffer());
        const record = await saveRecording({
          orderNo: meta.orderNo, bytes, ext: meta.ext, durationSec, scanMethod: meta.scanMethod, operator: meta.operator,
          ...marks,
        });
        pending.length = 0;
        return record;
      }
      await (pumping ?? Promise.resolve()).catch(() => {});
      await pump();
      return finishRecording(recordingId, durationSec, marks);
    },
    // The packer threw the clip away.
    async discard() {
      finished = true;
      pending.length = 0;
      await opened;
      if (recordingId !== null) await discardRecording(recordingId);
    },
  };
}
