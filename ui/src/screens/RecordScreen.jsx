// Record tab: captures the order number (barcode scanner, camera or typing)
// and shows the recording and its save; the work itself is the session's
// (record/recordSession.js).
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { SCAN_METHODS, formatElapsed } from '../record/captureRules.js';
import { getSaverState, subscribeSaver, SAVE_FAILED_PREFIX } from '../record/clipSaver.js';
import { createRecordSession } from '../record/recordSession.js';
import { SCAN_READER_DOWN, useCameraScan } from '../record/useCameraScan.js';
import { useKeyboardWedge } from '../record/useKeyboardWedge.js';
import { spaceWarningText } from '../diskSpace.js';
import ClockWarning from '../record/ClockWarning.jsx';
import CameraWarnings from '../record/CameraWarnings.jsx';
import '../record/record.css';

export default function RecordScreen({ settings, operator, onSaved, onOpenSettings }) {
  const [session] = useState(createRecordSession);
  const { mode, phase, picture, currentOrder, elapsed, lastSummary, space, handingOver } =
    useSyncExternalStore(session.subscribe, session.getState);
  const saver = useSyncExternalStore(subscribeSaver, getSaverState);
  const [manualText, setManualText] = useState('');
  const [confirmDiscard, setConfirmDiscard] = useState(false);

  const canvasRef = useRef(null);
  const livePictureRef = useRef(null);

  // The wedge and camera scans: the camera reads while idle, and during a
  // recording too with the hands-free setting.
  const waiting = saver.waiting[0] ?? null; // the oldest clip that waits for a retry or a discard
  const scan = useCameraScan({
    active: mode === 'camera' && !waiting,
    phase: handingOver ? 'saving' : phase,
    currentOrder,
    handsFree: settings.handsFreeScan,
    deviceId: settings.scanCameraDeviceId,
    recordDeviceId: settings.cameraDeviceId,
    pattern: settings.orderPattern,
    onCode: session.handleCode,
  });
  useKeyboardWedge(mode !== 'camera', session.handleCode);

  useEffect(() => {
    session.configure({ settings, operator, onSaved, tapFrame: scan.tapFrame });
  }, [session, settings, operator, onSaved, scan.tapFrame]);
  useEffect(() => {
    session.show({ canvas: canvasRef.current, preview: livePictureRef.current });
    return () => session.leave();
  }, [session]);

  const waitingCount = saver.waiting.length;

  const submitManual = (event) => {
    event.preventDefault();
    const text = manualText.trim();
    if (!text) return;
    setManualText('');
    session.startCapture(text);
  };

  const retry = () => {
    setConfirmDiscard(false);
    session.retry();
  };
  const discard = () => {
    if (!confirmDiscard) {
      setConfirmDiscard(true);
      return;
    }
    setConfirmDiscard(false);
    session.discard();
  };

  const busy = phase !== 'idle';
  const blinkOff = phase === 'recording' && elapsed % 2 === 1;
  const method = SCAN_METHODS.find((m) => m.id === mode);
  // The stage shows the recorded picture, and once the recording stops the
  // same element holds its last frame while the clip is saved or waits.
  const onStage = busy || Boolean(waiting);
  const showLive = onStage && picture === 'preview';
  const showCanvas = onStage && picture !== 'preview';

  return (
    <section className="screen record-screen">
      <ClockWarning />
      <CameraWarnings session={session} />
      {space && space.level !== 'ok' && (
        <div className={`space-warning${space.level === 'floor' ? ' is-floor' : ''}`} role="alert">
          <span>⚠️ {spaceWarningText(space)}</span>
          {onOpenSettings && (
            <button type="button" className="btn-ghost" disabled={busy} onClick={onOpenSettings}>ไปที่ตั้งค่า</button>
          )}
        </div>
      )}
      <div className="segmented" role="group">
        {SCAN_METHODS.map((m) => (
          <button
            key={m.id}
            type="button"
            className={`seg${m.id === mode ? ' active' : ''}`}
            disabled={busy}
            onClick={() => session.setMode(m.id)}
          >
            <span className="seg-icon">{m.icon}</span>
            <span>{m.label}</span>
          </button>
        ))}
      </div>

      <div className={`stage${phase === 'recording' ? ' live' : ''}${blinkOff ? ' rec-blink-off' : ''}`}>
        <canvas ref={canvasRef} className="stage-canvas" hidden={!showCanvas} />
        <video ref={livePictureRef} className="stage-canvas stage-live" muted playsInline hidden={!showLive} />
        {!busy && !waiting && mode === 'camera' && (
          <>
            <video ref={scan.previewRef} className="scan-video" muted playsInline autoPlay />
            <div className="scan-frame" />
            <div className={`scan-caption${scan.status === 'failed' ? ' scan-caption-down' : ''}`}>
              {scan.status === 'failed' ? SCAN_READER_DOWN : 'กำลังหา QR / บาร์โค้ด…'}
            </div>
          </>
        )}
        {!busy && !waiting && mode !== 'camera' && (
          <div className="idle">
            <div className="pulse">{method.icon}</div>
            <div className="idle-title">พร้อมรับรหัส</div>
            <div className="idle-hint">{method.hint}</div>
          </div>
        )}
        {phase === 'recording' && scan.tapFrame && <div className="scan-frame scan-frame-live" />}
        {mode === 'camera' && scan.notice && <div className="scan-notice" role="status">{scan.notice}</div>}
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
          <div className={`rec-controls${blinkOff ? ' rec-blink-off' : ''}`}>
            <div className="timer"><span className="timer-dot" />{formatElapsed(elapsed)}</div>
            <button type="button" className="btn-stop" onClick={session.stopAndSave}>⏹ หยุด &amp; บันทึก</button>
          </div>
        )}
        {(phase === 'saving' || saver.busy) && (
          <div className="saving">
            💾 กำลังบันทึกไฟล์…
            {saver.filing.length > 0 && <span className="saving-orders mono"> {saver.filing.join(', ')}</span>}
          </div>
        )}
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
