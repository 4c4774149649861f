// The recording camera going away during a recording: its track ends (the
// engine ends it when a USB camera is pulled out or its driver resets) or
// its device leaves the device list. Also the Thai words for a camera that
// cannot be opened at all, and the wait for a lost camera to come back.

// How often the track's state is looked at besides its `ended` event.
export const TRACK_CHECK_INTERVAL_MS = 500;

export const cameraLostText = (orderNo) =>
  `กล้องหลุดหรือถูกถอดออกระหว่างบันทึก — คลิปล่าสุด ${orderNo} ถูกตัดสั้น (บันทึกไว้ถึงตอนที่กล้องหลุด)`
  + ' · ตรวจสอบสายกล้อง แล้วสแกนออเดอร์ถัดไปเพื่อบันทึกใหม่';
export const cameraBackText = (orderNo) =>
  `กล้องกลับมาแล้ว — สแกนออเดอร์ถัดไปเพื่อบันทึกได้ตามปกติ · คลิป ${orderNo} ก่อนหน้านี้ถูกตัดสั้นเพราะกล้องหลุด`;

export const CAMERA_OPEN_FAILED_PREFIX = 'เปิดกล้องไม่สำเร็จ: ';
const OPEN_FAILURE_TEXT = {
  NotFoundError: 'ไม่พบกล้อง — ตรวจสอบว่าเสียบสายกล้องแล้ว จากนั้นสแกนอีกครั้ง (ยังไม่ได้เริ่มบันทึก)',
  OverconstrainedError: 'ไม่พบกล้องที่เลือกไว้ — ตรวจสอบว่าเสียบสายกล้องแล้ว หรือเลือกกล้องใหม่ในหน้าตั้งค่า (ยังไม่ได้เริ่มบันทึก)',
  NotReadableError: 'กล้องไม่ตอบสนองหรือโปรแกรมอื่นใช้อยู่ — ถอดแล้วเสียบกล้องใหม่ หรือปิดโปรแกรมนั้น (ยังไม่ได้เริ่มบันทึก)',
  AbortError: 'กล้องไม่ตอบสนองหรือโปรแกรมอื่นใช้อยู่ — ถอดแล้วเสียบกล้องใหม่ หรือปิดโปรแกรมนั้น (ยังไม่ได้เริ่มบันทึก)',
  NotAllowedError: 'ไม่ได้รับอนุญาตให้ใช้กล้อง (ยังไม่ได้เริ่มบันทึก)',
};

// The toast of a start whose camera could not be opened: a camera that is
// missing, busy or refused in Thai, any other failure in its own words.
export function cameraOpenFailureText(err, fallback) {
  return CAMERA_OPEN_FAILED_PREFIX + (OPEN_FAILURE_TEXT[err?.name] ?? fallback);
}

// The order whose clip the camera last cut short, kept beyond one visit of
// the Record screen until a recording starts again ('' when none).
let lastCutShort = '';
export const cutShortOrder = () => lastCutShort;
export function rememberCutShort(orderNo) {
  lastCutShort = orderNo;
}

async function hasVideoInput(media, deviceId) {
  const devices = await media.enumerateDevices();
  return devices.some((d) => d.kind === 'videoinput' && (!deviceId || d.deviceId === deviceId));
}

// Calls onLost() once when `track` ends or its device leaves the list.
// Answers the function that ends the watch (call it before the recording
// stops the track itself).
export function watchCameraTrack(track, onLost, media = navigator.mediaDevices) {
  let watching = true;
  const deviceId = track.getSettings?.().deviceId ?? '';
  const lost = () => {
    if (!watching) return;
    end();
    onLost();
  };
  const onDeviceChange = () => {
    hasVideoInput(media, deviceId).then((present) => { if (!present) lost(); }, () => {});
  };
  const timer = setInterval(() => { if (track.readyState === 'ended') lost(); }, TRACK_CHECK_INTERVAL_MS);
  track.addEventListener('ended', lost);
  media?.addEventListener?.('devicechange', onDeviceChange);
  function end() {
    watching = false;
    clearInterval(timer);
    track.removeEventListener('ended', lost);
    media?.removeEventListener?.('devicechange', onDeviceChange);
  }
  return end;
}

// Waits for a camera to be there again: at each change of the device list
// (and at once with `now`) the camera is opened and closed again; onBack()
// is called once it opens. `constraints()` gives the video constraints of
// the moment. Answers the function that ends the wait.
export function awaitCameraBack(constraints, onBack, { media = navigator.mediaDevices, now = false } = {}) {
  let waiting = true;
  let trying = false;
  const attempt = async () => {
    if (!waiting || trying) return;
    trying = true;
    try {
      const stream = await media.getUserMedia({ video: constraints() });
      stream.getTracks().forEach((t) => t.stop());
      if (waiting) {
        end();
        onBack();
      }
    } catch {
      // not there yet: the next change of the device list tries again
    } finally {
      trying = false;
    }
  };
  media?.addEventListener?.('devicechange', attempt);
  if (now && media) attempt();
  function end() {
    waiting = false;
    media?.removeEventListener?.('devicechange', attempt);
  }
  return end;
}
