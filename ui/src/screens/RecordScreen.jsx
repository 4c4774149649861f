// Record tab: captures the order number (barcode scanner, camera or typing),
// records the packing with the caption burnt in and hands the clip to the core.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { orderExists } from '../api.js';
import { showToast } from '../toast.js';
import {
  SCAN_METHODS, codeAction, duplicateWarning, formatElapsed, patternRejects, patternWarning,
} from '../record/captureRules.js';
import {
  discardWaiting, errorText, getSaverState, retryWaiting, saveClip, savedSummary, subscribeSaver,
  SAVE_FAILED_PREFIX,
} from '../record/clipSaver.js';
import { createJournalUpload } from '../record/journalUpload.js';
import { startRecording } from '../record/recorder.js';
import { useCameraScan } from '../record/useCameraScan.js';
import { useKeyboardWedge } from '../record/useKeyboardWedge.js';
import '../record/record.css';

export const NEXT_ORDER_DELAY_MS = 300;
export const UNSAVED_CLIP_WAITING = 'มีคลิปที่ยังไม่ได้บันทึก — กด “ลองบันทึกอีกครั้ง” หรือทิ้งคลิปก่อน';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export default function RecordScreen({ settings, operator, onSaved }) {
  const [mode, setMode] = useState('scanner');
  const [phase, setPhaseState] = useState('idle');
  const [picture, setPicture] = useState('canvas'); // the stage element that shows a running recording
  const [currentOrder, setCurrentOrder] = useState('');
  const [elapsed, setElapsed] = useState(0);
  const [lastSummary, setLastSummary] = useState('');
  const [manualText, setManualText] = useState('');
  const [confirmDiscard, setConfirmDiscard] = useState(false);
  const saver = useSyncExternalStore(subscribeSaver, getSaverState);

  const canvasRef = useRef(null);
  const livePictureRef = useRef(null);
  const previewRef = useRef(null);
  // The live values the asynchronous steps read (state in closures goes stale).
  const live = useRef({ phase: 'idle', starting: false, order: '', handle: null, mounted: false, autoStopSec: 0 });
  const latest = useRef({});
  latest.current = { settings, operator, onSaved, mode };

  const setPhase = (next) => {
    live.current.phase = next;
    setPhaseState(next);
  };

  const stopAndSave = useCallback(async () => {
    const l = live.current;
    const handle = l.handle;
    if (!handle || l.phase !== 'recording') return;
    l.phase = 'saving';
    if (l.mounted) setPhaseState('saving');
    const { operator: op, onSaved: saved, mode: scanMethod } = latest.current;
    const orderNo = l.order;
    try {
      let clip;
      try {
        const stopped = await handle.stop();
        clip = { orderNo, ...stopped, scanMethod, operator: op };
      } catch (err) {
        showToast(SAVE_FAILED_PREFIX + errorText(err), 'error');
        return;
      }
      const record = await saveClip(clip, saved);
      if (l.mounted) setLastSummary(savedSummary(record));
    } catch {
      // saveClip has reported the failure and keeps the clip for a retry
    } finally {
      l.handle = null;
      l.phase = 'idle';
      l.order = '';
      if (l.mounted) {
        setPhaseState('idle');
        setCurrentOrder('');
      }
    }
  }, []);

  const startCapture = useCallback(async (orderNo) => {
    const l = live.current;
    if (l.phase !== 'idle' || l.starting) return;
    if (getSaverState().waiting.length > 0) {
      showToast(UNSAVED_CLIP_WAITING, 'warn');
      return;
    }
    const { settings: s, operator: op, mode: scanMethod } = latest.current;
    l.starting = true;
    try {
      if (patternRejects(s.orderPattern, orderNo)) {
        showToast(patternWarning(orderNo), 'warn');
        return;
      }
      let exists;
      try {
        exists = await orderExists(orderNo);
      } catch {
        return; // the start is abandoned without a message
      }
      if (!l.mounted) return;
      if (exists) showToast(duplicateWarning(orderNo), 'warn');
      let handle;
      try {
        handle = await startRecording({
          deviceId: s.cameraDeviceId,
          withAudio: s.recordAudio,
          width: s.videoWidth,
          bitrateKbps: s.videoBitrateKbps,
          canvas: canvasRef.current,
          preview: livePictureRef.current,
          orderNo,
          storeName: s.stampStoreName,
          stampNote: s.stampNote,
          // Each piece goes to the core's journal as it is recorded.
          openSink: (type) => createJournalUpload({
            orderNo, scanMethod, operator: op, mimeType: type.mimeType, ext: type.ext,
          }),
        });
      } catch (err) {
        if (l.mounted) showToast(`เปิดกล้องไม่สำเร็จ: ${errorText(err)}`, 'error');
        return;
      }
      if (!l.mounted) {
        handle.abort(); // the screen went away while the camera was opening
        return;
      }
      l.handle = handle;
      l.order = orderNo;
      l.autoStopSec = s.autoStopSec;
      l.phase = 'recording';
      setCurrentOrder(orderNo);
      setElapsed(0);
      setPicture(handle.picture === 'preview' ? 'preview' : 'canvas');
      setPhaseState('recording');
    } finally {
      l.starting = false;
    }
  }, []);

  const handleCode = useCallback((code) => {
    const l = live.current;
    const action = codeAction(
      { phase: l.phase, starting: l.starting, currentOrder: l.order, unsaved: getSaverState().waiting.length > 0 },
      code);
    if (action === 'start') startCapture(code);
    else if (action === 'blocked') showToast(UNSAVED_CLIP_WAITING, 'warn');
    else if (action === 'handover') {
      stopAndSave()
        .then(() => sleep(NEXT_ORDER_DELAY_MS))
        .then(() => { if (l.mounted) startCapture(code); });
    }
  }, [startCapture, stopAndSave]);

  // Leaving the screen stops a running recording and saves it; the camera is
  // released either way.
  useEffect(() => {
    const l = live.current;
    l.mounted = true;
    return () => {
      l.mounted = false;
      if (l.handle && l.phase === 'recording') stopAndSave();
    };
  }, [stopAndSave]);

  // The one-second timer and the automatic stop.
  useEffect(() => {
    if (phase !== 'recording') return undefined;
    const id = setInterval(() => setElapsed((e) => e + 1), 1000);
    return () => clearInterval(id);
  }, [phase]);
  useEffect(() => {
    const limit = live.current.autoStopSec;
    if (phase === 'recording' && limit > 0 && elapsed >= limit) stopAndSave();
  }, [phase, elapsed, stopAndSave]);

  // The oldest clip that waits for a retry or a discard, and how many wait.
  const waiting = saver.waiting[0] ?? null;
  const waitingCount = saver.waiting.length;
  useKeyboardWedge(mode !== 'camera', handleCode);
  useCameraScan(mode === 'camera' && phase === 'idle' && !waiting, settings.scanCameraDeviceId, previewRef, handleCode);

  const submitManual = (event) => {
    event.preventDefault();
    const text = manualText.trim();
    if (!text) return;
    setManualText('');
    startCapture(text);
  };

  const retry = () => {
    setConfirmDiscard(false);
    retryWaiting(latest.current.onSaved).then(
      (record) => { if (record && live.current.mounted) setLastSummary(savedSummary(record)); },
      () => {},
    );
  };
  const discard = () => {
    if (!confirmDiscard) {
      setConfirmDiscard(true);
      return;
    }
    setConfirmDiscard(false);
    const clip = discardWaiting();
    if (clip) showToast(`ทิ้งคลิปของออเดอร์ ${clip.orderNo} แล้ว`, 'info');
  };

  const busy = phase !== 'idle';
  const method = SCAN_METHODS.find((m) => m.id === mode);
  // While recording, the stage shows the recorded picture; once the recording
  // stops, the canvas holds its last frame.
  const showLive = phase === 'recording' && picture === 'preview';
  const showCanvas = (busy || Boolean(waiting)) && !showLive;

  return (
    <section className="screen record-screen">
      <div className="segmented" role="group">
        {SCAN_METHODS.map((m) => (
          <button
            key={m.id}
            type="button"
            className={`seg${m.id === mode ? ' active' : ''}`}
            disabled={busy}
            onClick={() => setMode(m.id)}
          >
            <span className="seg-icon">{m.icon}</span>
            <span>{m.label}</span>
          </button>
        ))}
      </div>

      <div className={`stage${phase === 'recording' ? ' live' : ''}`}>
        <canvas ref={canvasRef} className="stage-canvas" hidden={!showCanvas} />
        <video ref={livePictureRef} className="stage-canvas stage-live" muted playsInline hidden={!showLive} />
        {!busy && !waiting && mode === 'camera' && (
          <>
            <video ref={previewRef} className="scan-video" muted playsInline autoPlay />
            <div className="scan-frame" />
            <div className="scan-caption">กำลังหา QR / บาร์โค้ด…</div>
          </>
        )}
        {!busy && !waiting && mode !== 'camera' && (
          <div className="idle">
            <div className="pulse">{method.icon}</div>
            <div className="idle-title">พร้อมรับรหัส</div>
            <div className="idle-hint">{method.hint}</div>
          </div>
        )}
        {busy && (
          <div className="live-order">
            <span className="live-dot" /> <b className="mono">{currentOrder}</b>
          </div>
        )}
        {!busy && waiting && (
          <div className="unsaved">
            <div className="unsaved-title">
              ⚠️ คลิปยังไม่ได้บันทึก{waitingCount > 1 ? ` (${waitingCount} คลิป)` : ''}
            </div>
            <div>ออเดอร์ <b className="mono">{waiting.clip.orderNo}</b> · {waiting.clip.durationSec}s</div>
            <div className="unsaved-error">{SAVE_FAILED_PREFIX}{waiting.error}</div>
          </div>
        )}
      </div>

      <div className="control-bar">
        {phase === 'recording' && (
          <div className="rec-controls">
            <div className="timer"><span className="timer-dot" />{formatElapsed(elapsed)}</div>
            <button type="button" className="btn-stop" onClick={stopAndSave}>⏹ หยุด &amp; บันทึก</button>
          </div>
        )}
        {(phase === 'saving' || (!busy && saver.busy)) && <div className="saving">💾 กำลังบันทึกไฟล์…</div>}
        {!busy && waiting && !saver.busy && (
          <div className="unsaved-actions">
            <button type="button" className="btn-primary" onClick={retry}>ลองบันทึกอีกครั้ง</button>
            <button type="button" className={confirmDiscard ? 'btn-danger' : 'btn-ghost'} onClick={discard}>
              {confirmDiscard ? 'ยืนยันทิ้งคลิป' : 'ทิ้งคลิป'}
            </button>
          </div>
        )}
        {!busy && !waiting && mode === 'keyboard' && (
          <form className="manual" onSubmit={submitManual}>
            <input
              autoFocus
              value={manualText}
              placeholder="พิมพ์เลขคำสั่งซื้อ…"
              onChange={(e) => setManualText(e.target.value)}
            />
            <button type="submit" className="btn-primary">▶ เริ่มบันทึก</button>
          </form>
        )}
        {!busy && !waiting && mode !== 'keyboard' && (
          <div className="ready-note">{lastSummary ? `ล่าสุด: ${lastSummary}` : 'รอสแกนรหัสถัดไป…'}</div>
        )}
      </div>
    </section>
  );
}
