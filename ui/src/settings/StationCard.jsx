// "หลายสถานี": this station's name and the shared history server that every
// station files to (station.json, kept apart from the other settings), with
// a connection test. The server's password comes back masked; saving the
// masked text keeps the stored password.
import { useCallback, useEffect, useId, useState } from 'react';
import { loadStationSettings, saveStationSettings, sharedHistoryStatus, testHistoryServer } from '../api.js';
import { showToast } from '../toast.js';
import { useMounted } from '../useMounted.js';
import { errorText } from '../errorText.js';
import ArchiveFields from './ArchiveFields.jsx';

const EMPTY = { stationName: '', historyServer: '' };

// One line on how the link to the server stands.
export function stationStatusText(status) {
  if (!status || !status.configured) return 'ยังไม่ได้ตั้งเซิร์ฟเวอร์ — ประวัติอยู่เฉพาะสถานีนี้';
  const queued = status.queued > 0 ? ` · รอส่ง ${status.queued} รายการ` : '';
  if (status.connected) return `เชื่อมต่อเซิร์ฟเวอร์แล้ว (สถานี ${status.station})${queued}`;
  if (status.error) return `เชื่อมต่อเซิร์ฟเวอร์ไม่ได้: ${status.error}${queued}`;
  return `กำลังเชื่อมต่อเซิร์ฟเวอร์…${queued}`;
}

export default function StationCard() {
  const [saved, setSaved] = useState(EMPTY);
  const [working, setWorking] = useState(EMPTY);
  const [status, setStatus] = useState(null);
  const [testing, setTesting] = useState(false);
  const [testError, setTestError] = useState('');
  const nameId = useId();
  const serverId = useId();
  const dirty = JSON.stringify(working) !== JSON.stringify(saved);

  const mounted = useMounted();

  const refreshStatus = useCallback(
    () => sharedHistoryStatus().then((s) => { if (mounted()) setStatus(s); }, () => {}),
    [mounted],
  );

  useEffect(() => {
    loadStationSettings().then(
      (s) => {
        if (!mounted()) return;
        setSaved(s);
        setWorking(s);
      },
      () => {},
    );
    refreshStatus();
  }, [mounted, refreshStatus]);

  const setField = (key) => (e) => setWorking((w) => ({ ...w, [key]: e.target.value }));

  const save = () => {
    const sent = working;
    saveStationSettings(sent).then(
      () => {
        showToast('บันทึกการตั้งค่าสถานีแล้ว', 'ok');
        if (!mounted()) return;
        setSaved(sent);
        setTimeout(refreshStatus, 1500);
      },
      (err) => showToast(`บันทึกการตั้งค่าสถานีไม่สำเร็จ: ${errorText(err)}`, 'error'),
    );
  };

  const test = () => {
    setTesting(true);
    setTestError('');
    testHistoryServer(working).then(
      (answer) => showToast(`เชื่อมต่อสำเร็จ: บนเซิร์ฟเวอร์มี ${answer.rows} รายการ`, 'ok'),
      (err) => {
        const text = errorText(err);
        showToast(`เชื่อมต่อไม่สำเร็จ: ${text}`, 'error');
        if (mounted()) setTestError(text);
      },
    ).finally(() => { if (mounted()) setTesting(false); });
  };

  return (
    <div className="card settings-card station-card">
      <h3>🌐 หลายสถานี</h3>
      <div className="muted">
        หลายสถานีแพ็กใช้ประวัติร่วมกันผ่านเซิร์ฟเวอร์ PostgreSQL — ถ้าเซิร์ฟเวอร์ไม่ตอบ
        การบันทึกยังทำงานตามปกติและจะส่งขึ้นเซิร์ฟเวอร์ภายหลัง
      </div>
      <div className="settings-grid">
        <div className="field">
          <label htmlFor={nameId}>ชื่อสถานี (ว่าง = ใช้ชื่อเครื่อง)</label>
          <input id={nameId} type="text" placeholder="เช่น โต๊ะแพ็ก 1" value={working.stationName}
            onChange={setField('stationName')} />
        </div>
        <div className="field">
          <label htmlFor={serverId}>เซิร์ฟเวอร์ประวัติกลาง (ว่าง = เฉพาะสถานีนี้)</label>
          <input id={serverId} type="text" className="mono" autoComplete="off" spellCheck={false}
            placeholder="postgresql://user:password@host:5432/velkor" value={working.historyServer}
            onChange={setField('historyServer')} />
        </div>
      </div>
      <div className={status && status.configured && !status.connected ? 'station-status is-bad' : 'station-status muted'}>
        {stationStatusText(status)}
      </div>
      {testError && <div className="station-status is-bad">ทดสอบไม่ผ่าน: {testError}</div>}
      <div className="settings-save-row">
        <button type="button" className="btn-ghost" onClick={test} disabled={testing || !working.historyServer}>
          {testing ? 'กำลังทดสอบ…' : '🔌 ทดสอบการเชื่อมต่อ'}
        </button>
        <button type="button" className="btn-primary" onClick={save} disabled={!dirty}>💾 บันทึกการตั้งค่าสถานี</button>
      </div>
      <ArchiveFields />
    </div>
  );
}
