// The station's sounds: the switch, the volume with a trial of it, and, when
// the clips record sound, the word that the sounds will be heard in them.
// Part of the settings' working copy, saved with the rest.
import { useId } from 'react';
import { tryCue } from '../sound/cues.js';

export const SOUND_SWITCH_LABEL = 'เสียงแจ้งเตือน';
export const SOUND_VOLUME_LABEL = 'ระดับเสียง';
export const SOUND_IN_CLIP_NOTE = 'เปิดบันทึกเสียงอยู่ — เสียงแจ้งเตือนจะได้ยินในคลิปด้วย';

export default function SoundFields({ working, setField }) {
  const volumeId = useId();
  return (
    <div className="card settings-card sound-card">
      <h3>🔔 เสียง</h3>
      <div className="muted">
        เสียงสั้น ๆ เมื่อเริ่มบันทึก บันทึกคลิปแล้ว ออเดอร์ซ้ำ รหัสที่ไม่รับ และเมื่อมีข้อผิดพลาด
        (บันทึกไม่สำเร็จ พื้นที่ดิสก์ใกล้เต็ม กล้องขัดข้อง)
      </div>
      <div className="settings-grid">
        <label className="settings-check">
          <span>{SOUND_SWITCH_LABEL}</span>
          <input type="checkbox" className="sound-switch" checked={working.soundCues}
            onChange={(e) => setField('soundCues', e.target.checked)} />
        </label>
        <div className="field">
          <label htmlFor={volumeId}>{SOUND_VOLUME_LABEL}</label>
          <div className="field-row">
            <input id={volumeId} type="range" min="0" max="100" step="5" className="sound-volume"
              value={Math.min(working.soundVolume, 100)} disabled={!working.soundCues}
              onChange={(e) => setField('soundVolume', Number(e.target.value))} />
            <span className="sound-volume-value mono">{working.soundVolume}</span>
            <button type="button" className="btn-ghost" disabled={!working.soundCues}
              onClick={() => tryCue('filed', working.soundVolume)}>▶ ทดลองเสียง</button>
          </div>
        </div>
      </div>
      {working.soundCues && working.recordAudio && <div className="sound-in-clip">🎙️ {SOUND_IN_CLIP_NOTE}</div>}
    </div>
  );
}
