// The strip above the content that offers the update found at start-up.
// Properties: `update` (the shell's update handle), `info` ({ version, notes,
// mandatory }) and `onDismiss` ("ภายหลัง"; not offered for a mandatory update).
import { useState } from 'react';
import { installUpdate } from './updater.js';
import { showToast } from '../toast.js';
import UpdateProgress from './UpdateProgress.jsx';
import { errorText } from '../errorText.js';
import { progressText, shortNotes } from './updateText.js';
import './update.css';

export default function UpdateBar({ update, info, onDismiss }) {
  const [phase, setPhase] = useState('idle'); // idle | downloading | installing | error
  const [percent, setPercent] = useState(0);
  const [error, setError] = useState('');
  const notes = shortNotes(info.notes);

  const install = () => {
    setPhase('downloading');
    setError('');
    installUpdate(update, (p) => {
      setPercent(p);
      if (p >= 100) setPhase('installing');
    }).catch((err) => {
      const text = errorText(err);
      setPhase('error');
      setError(text);
      showToast(`อัปเดตไม่สำเร็จ: ${text}`, 'error');
    });
  };

  const busy = phase === 'downloading' || phase === 'installing';
  return (
    <div className="update-bar">
      <span className="update-icon">⬆️</span>
      {busy ? (
        <div className="update-progress">
          <UpdateProgress percent={percent} />
          <span className="update-progress-text">
            {progressText(phase, percent, 'กำลังติดตั้ง — โปรแกรมจะปิดและเปิดใหม่อัตโนมัติ')}
          </span>
        </div>
      ) : (
        <>
          <div className="update-text">
            {'มีเวอร์ชันใหม่ '}
            <b className="update-version">v{info.version}</b>
            {' พร้อมให้อัปเดต'}
            {notes && <span className="update-notes">{` — ${notes}`}</span>}
            {phase === 'error' && <span className="update-error">{` · ${error}`}</span>}
          </div>
          <div className="update-actions">
            <button type="button" className="update-btn primary" onClick={install}>⬇️ อัปเดตเลย</button>
            {!info.mandatory && (
              <button type="button" className="update-btn ghost" onClick={onDismiss}>ภายหลัง</button>
            )}
          </div>
        </>
      )}
    </div>
  );
}
