// The update section of the Settings screen: the running version, a check by
// hand, and the install of what the check found.
import { useEffect, useState } from 'react';
import { useMounted } from '../useMounted.js';
import { getAppVersion } from '../shell.js';
import { checkForUpdate, installUpdate } from './updater.js';
import { showToast } from '../toast.js';
import UpdateProgress from './UpdateProgress.jsx';
import { errorText } from '../errorText.js';
import { progressText } from './updateText.js';
import './update.css';

export default function UpdateCard() {
  const [version, setVersion] = useState('');
  const [phase, setPhase] = useState('idle'); // idle | checking | available | downloading | installing
  const [found, setFound] = useState(null); // { update, info }
  const [percent, setPercent] = useState(0);
  const [lastCheck, setLastCheck] = useState(null);
  // Answers that arrive after the card is gone are dropped.
  const mounted = useMounted();

  useEffect(() => {
    getAppVersion().then(
      (v) => { if (mounted()) setVersion(v); },
      () => {}, // the version stays "…"
    );
  }, [mounted]);

  const check = () => {
    setPhase('checking');
    checkForUpdate().then(
      (result) => {
        if (!mounted()) return;
        setLastCheck(new Date().toLocaleString('th-TH'));
        if (result) {
          setFound(result);
          setPhase('available');
          showToast(`พบเวอร์ชันใหม่ ${result.info.version}`, 'info');
        } else {
          setFound(null);
          setPhase('idle');
          showToast('ใช้เวอร์ชันล่าสุดอยู่แล้ว', 'ok');
        }
      },
      (err) => {
        if (!mounted()) return;
        setPhase('idle');
        showToast(`ตรวจสอบอัปเดตไม่สำเร็จ: ${errorText(err)}`, 'error');
      },
    );
  };

  const install = () => {
    setPhase('downloading');
    setPercent(0);
    installUpdate(found.update, (p) => {
      if (!mounted()) return;
      setPercent(p);
      if (p >= 100) setPhase('installing');
    }).catch((err) => {
      if (!mounted()) return;
      setPhase('available');
      showToast(`ติดตั้งอัปเดตไม่สำเร็จ: ${errorText(err)}`, 'error');
    });
  };

  return (
    <div className="card update-card">
      <h3>🔄 อัปเดตแอป</h3>
      <div className="update-card-row">
        <span>
          {'เวอร์ชันปัจจุบัน: '}
          <b className="update-card-version">{version || '…'}</b>
        </span>
        {lastCheck && <span className="muted update-last-check">{`ตรวจล่าสุด ${lastCheck}`}</span>}
      </div>
      {phase === 'idle' && (
        <button type="button" className="btn-ghost" onClick={check}>ตรวจสอบอัปเดต</button>
      )}
      {phase === 'checking' && <span className="muted">กำลังตรวจสอบ…</span>}
      {phase === 'available' && found && (
        <>
          <div className="update-card-found">
            {'🎉 มีเวอร์ชันใหม่ '}
            <b>{found.info.version}</b>
            {found.info.notes && <span className="muted update-card-notes">{` — ${found.info.notes}`}</span>}
          </div>
          <button type="button" className="btn-primary" onClick={install}>⬇️ อัปเดตตอนนี้</button>
        </>
      )}
      {(phase === 'downloading' || phase === 'installing') && (
        <div className="update-card-progress">
          <UpdateProgress percent={percent} />
          <div className="muted">{progressText(phase, percent, 'กำลังติดตั้ง แอปจะรีสตาร์ทอัตโนมัติ…')}</div>
        </div>
      )}
    </div>
  );
}
