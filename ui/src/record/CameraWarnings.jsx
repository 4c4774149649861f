// The Record screen's lasting messages about the recording camera: it went
// away and cut the last clip short (and, later, that it is back), and, while
// it lasts, a picture that is black or stands still during a recording.
import { useSyncExternalStore } from 'react';
import { cameraBackText, cameraLostText } from './cameraLoss.js';

export const PICTURE_FAULT_TEXT = {
  dark: 'ภาพจากกล้องมืด — ตรวจสอบว่ามีสิ่งใดบังเลนส์อยู่หรือกล้องเสีย คลิปช่วงนี้จะไม่เห็นการแพ็ก',
  frozen: 'ภาพจากกล้องค้าง ไม่มีภาพใหม่จากกล้อง — ตรวจสอบสายกล้อง คลิปช่วงนี้จะไม่เห็นการแพ็ก',
};

// `session`: the Record screen's session (recordSession.js).
export default function CameraWarnings({ session }) {
  const { cameraLost, cameraBack, pictureFault } = useSyncExternalStore(session.subscribe, session.getState);
  return (
    <>
      {cameraLost && (
        <div className={`camera-warning camera-lost${cameraBack ? ' is-back' : ''}`} role="alert">
          <span>{cameraBack ? '📷' : '⚠️'} {cameraBack ? cameraBackText(cameraLost) : cameraLostText(cameraLost)}</span>
        </div>
      )}
      {pictureFault && (
        <div className={`camera-warning picture-warning picture-${pictureFault}`} role="alert">
          <span>⚠️ {PICTURE_FAULT_TEXT[pictureFault]}</span>
        </div>
      )}
    </>
  );
}
