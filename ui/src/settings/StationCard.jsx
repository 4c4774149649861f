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
import UnpushedRows from './UnpushedRows.jsx';

const EMPTY = { stationName: '', historyServer: '' };

// Said whenever the server lets this station's login change other stations'
// rows (one login shared by every station, or the tables' owner).
export const UNPROTECTED_TEXT =
  '⚠️ แถวของแต่ละสถานีบนเซิร์ฟเวอร์ยังไม่ได้ป้องกันจากกัน: ทุกสถานีใช้บัญชีเดียวกัน (หรือบัญชีเจ้าของตาราง) '
  + 'สถานีใดก็ลบหรือแก้แถวของสถานีอื่นได้ — ให้ผู้ดูแลสร้างบัญชีแยกต่อสถานีด้วย velkor-invoke create_station_role';

// How the link tested stands: encrypted or not, and whether the server's
// certificate was checked.
export function linkText(answer) {
  if (!answer.encrypted) return 'การเชื่อมต่อไม่ได้เข้ารหัส — รหัสผ่านและข้อมูลส่งผ่านเครือข่ายแบบเปิด (ตั้ง sslmode=verify-full ในที่อยู่เซิร์ฟเวอร์)';
  const protocol = answer.tls_protocol ? ` (${answer.tls_protocol})` : '';
  if (answer.verified) return `การเชื่อมต่อเข้ารหัสแล้ว${protocol} และตรวจใบรับรองของเซิร์ฟเวอร์แล้ว`;
  return `การเชื่อมต่อเข้ารหัสแล้ว${protocol} แต่ไม่ได้ตรวจใบรับรองของเซิร์ฟเวอร์ (ตั้ง sslmode=verify-full และ sslrootcert)`;
}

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
  const [tested, setTested] = useState(null);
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
    setTested(null);
    testHistoryServer(working).then(
      (answer) => {
        showToast(`เชื่อมต่อสำเร็จ: บนเซิร์ฟเวอร์มี ${answer.rows} รายการ · ${linkText(answer)}`,
          answer.encrypted ? 'ok' : 'warn');
        if (mounted()) setTested(answer);
      },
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
      {status && status.connected && status.rows_protected === false && (
        <div className="station-status is-bad station-unprotected">{UNPROTECTED_TEXT}</div>
      )}
      <UnpushedRows status={status} />
      {status && status.configured && status.station_id && (
        <div className="station-status muted station-id">รหัสสถานีนี้บนเซิร์ฟเวอร์: <span className="mono">{status.station_id}</span></div>
      )}
      {tested && (
        <div className={tested.encrypted ? 'station-status muted station-link' : 'station-status is-bad station-link'}>
          {linkText(tested)}
        </div>
      )}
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
