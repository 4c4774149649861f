// The time-stamping authorities (RFC 3161) every filed clip's SHA-256 is sent
// to, and the CA file their certificates may chain to besides the system's.
// Part of the settings' working copy, saved with the rest.
import { useId } from 'react';

export const TIMESTAMP_HEADING = '🕒 ประทับเวลาคลิป (RFC 3161)';
export const TIMESTAMP_PLACEHOLDER = 'เช่น https://tsa.example/tsr (หนึ่งที่อยู่ต่อบรรทัด)';

export default function TimestampFields({ working, setField }) {
  const authoritiesId = useId();
  const caFileId = useId();
  return (
    <div className="card settings-card timestamp-card">
      <h3>{TIMESTAMP_HEADING}</h3>
      <div className="muted">
        ส่งค่า SHA-256 ของทุกคลิปไปให้ผู้ให้บริการประทับเวลา เพื่อพิสูจน์เวลาที่บันทึกด้วยนาฬิกาที่ร้านควบคุมไม่ได้
        ว่าง = ไม่ประทับเวลา
      </div>
      <div className="settings-grid">
        <div className="field">
          <label htmlFor={authoritiesId}>ที่อยู่ผู้ให้บริการประทับเวลา (ลองตามลำดับ)</label>
          <textarea id={authoritiesId} className="mono timestamp-authorities" rows={3}
            placeholder={TIMESTAMP_PLACEHOLDER} value={working.timestampAuthorities}
            onChange={(e) => setField('timestampAuthorities', e.target.value)} />
        </div>
        <div className="field">
          <label htmlFor={caFileId}>ไฟล์ CA เพิ่มเติม (PEM, ไม่บังคับ)</label>
          <input id={caFileId} type="text" className="mono timestamp-ca-file" placeholder="/path/to/tsa-ca.pem"
            value={working.timestampCaFile} onChange={(e) => setField('timestampCaFile', e.target.value)} />
        </div>
      </div>
    </div>
  );
}
