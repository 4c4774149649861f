// The archive folder of "หลายสถานี": a folder every station can reach (a
// network share or another disk) into which each station copies its clips,
// and how many days copies stay there. Saved on its own (archive.json); the
// core refuses a path that is not a folder or cannot be written, in Thai,
// and warns about a folder on the save folder's disk.
import { useCallback, useEffect, useId, useState } from 'react';
import { archiveStatus, loadArchiveSettings, saveArchiveSettings } from '../api.js';
import { errorText } from '../errorText.js';
import { pickFolder } from '../shell.js';
import { showToast } from '../toast.js';
import { useMounted } from '../useMounted.js';
import { numberFromText } from './settingsForm.js';

const EMPTY = { archiveDir: '', archiveRetentionDays: 0 };

export function archiveStatusText(status) {
  if (!status || !status.configured) return 'ยังไม่ได้ตั้งโฟลเดอร์เก็บถาวร — คลิปอยู่เฉพาะในเครื่องนี้';
  const waiting = status.waiting > 0 ? ` · รอคัดลอก ${status.waiting} คลิป` : '';
  const problem = status.error ? ` · ${status.error}` : '';
  return `เก็บถาวรแล้ว ${status.archived} คลิป${waiting}${problem}`;
}

export default function ArchiveFields() {
  const [saved, setSaved] = useState(EMPTY);
  const [working, setWorking] = useState(EMPTY);
  const [status, setStatus] = useState(null);
  const [refusal, setRefusal] = useState('');
  const dirId = useId();
  const daysId = useId();
  const dirty = JSON.stringify(working) !== JSON.stringify(saved);
  const mounted = useMounted();

  const refreshStatus = useCallback(
    () => archiveStatus().then((s) => { if (mounted()) setStatus(s); }, () => {}),
    [mounted],
  );

  useEffect(() => {
    loadArchiveSettings().then(
      (s) => {
        if (!mounted() || !s) return;
        setSaved(s);
        setWorking(s);
      },
      () => {},
    );
    refreshStatus();
  }, [mounted, refreshStatus]);

  const choose = () => {
    pickFolder().then(
      (path) => { if (path && mounted()) setWorking((w) => ({ ...w, archiveDir: path })); },
      () => {},
    );
  };

  const save = () => {
    const sent = working;
    setRefusal('');
    saveArchiveSettings(sent).then(
      (answer) => {
        if (answer && answer.warning) showToast(`บันทึกโฟลเดอร์เก็บถาวรแล้ว — ${answer.warning}`, 'warn');
        else showToast('บันทึกโฟลเดอร์เก็บถาวรแล้ว', 'ok');
        if (!mounted()) return;
        setSaved(sent);
        setTimeout(refreshStatus, 1500);
      },
      (err) => {
        const text = errorText(err);
        showToast(`บันทึกโฟลเดอร์เก็บถาวรไม่สำเร็จ: ${text}`, 'error');
        if (mounted()) setRefusal(text);
      },
    );
  };

  const bad = status && status.configured && (!status.reachable || status.error);
  return (
    <div className="archive-fields">
      <div className="settings-grid">
        <div className="field">
          <label htmlFor={dirId}>โฟลเดอร์เก็บถาวร (ทุกสถานีเข้าถึงได้ เช่น NAS; ว่าง = ไม่ใช้)</label>
          <div className="field-row">
            <input id={dirId} type="text" className="mono archive-dir" spellCheck={false}
              placeholder="เช่น \\\\nas\\velkor หรือ /mnt/nas/velkor" value={working.archiveDir}
              onChange={(e) => setWorking((w) => ({ ...w, archiveDir: e.target.value }))} />
            <button type="button" className="btn-ghost" onClick={choose} aria-label="เลือกโฟลเดอร์เก็บถาวร">เลือก…</button>
          </div>
        </div>
        <div className="field">
          <label htmlFor={daysId}>เก็บในโฟลเดอร์เก็บถาวรกี่วัน (0 = เก็บตลอด)</label>
          <input id={daysId} type="number" min="0" className="settings-number archive-days"
            value={working.archiveRetentionDays}
            onChange={(e) => setWorking((w) => ({ ...w, archiveRetentionDays: numberFromText(e.target.value) }))} />
        </div>
      </div>
      <div className={bad ? 'station-status archive-status is-bad' : 'station-status archive-status muted'}>
        {archiveStatusText(status)}
      </div>
      {refusal && <div className="station-status archive-refusal is-bad">{refusal}</div>}
      <div className="settings-save-row">
        <button type="button" className="btn-primary" onClick={save} disabled={!dirty}>💾 บันทึกโฟลเดอร์เก็บถาวร</button>
      </div>
    </div>
  );
}
