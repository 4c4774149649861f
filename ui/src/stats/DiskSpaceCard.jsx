// The Dashboard's disk figures: the room left where the clips go and, at the
// last 7 days' rate, about how many days that lasts.
import { useEffect, useState } from 'react';
import { diskSpace } from '../api.js';
import { daysLeftText, formatBytes, spaceWarningText } from '../diskSpace.js';
import { errorText } from '../errorText.js';

export default function DiskSpaceCard({ refreshKey }) {
  const [report, setReport] = useState(null);
  const [error, setError] = useState('');

  useEffect(() => {
    let cancelled = false;
    diskSpace().then(
      (answer) => { if (!cancelled) { setReport(answer); setError(''); } },
      (failure) => { if (!cancelled) setError(errorText(failure)); },
    );
    return () => { cancelled = true; };
  }, [refreshKey]);

  const clips = report?.save_dir ?? report?.data_dir;
  return (
    <div className={`disk-card card${report && report.level !== 'ok' ? ' is-low' : ''}`}>
      <h3>💽 พื้นที่ดิสก์</h3>
      {error && <div className="muted">อ่านพื้นที่ดิสก์ไม่สำเร็จ: {error}</div>}
      {!error && !report && <div className="muted">กำลังโหลด…</div>}
      {report && (
        <div className="disk-rows">
          <div className="report-row">
            <span className="report-label">พื้นที่ว่าง (โฟลเดอร์เก็บวีดีโอ)</span>
            <b className="report-count">
              {Number.isFinite(clips?.available_bytes) ? formatBytes(clips.available_bytes) : '—'}
            </b>
          </div>
          <div className="report-row">
            <span className="report-label">ใช้ได้อีก (ตามอัตรา 7 วันล่าสุด)</span>
            <b className="report-count">{daysLeftText(report)}</b>
          </div>
          <div className="report-row">
            <span className="report-label">เฉลี่ยต่อวัน</span>
            <b className="report-count">{formatBytes(report.bytes_per_day)}</b>
          </div>
          {report.level !== 'ok' && <div className="disk-warning">⚠️ {spaceWarningText(report)}</div>}
          {clips?.error && <div className="muted">{clips.error}</div>}
        </div>
      )}
    </div>
  );
}
