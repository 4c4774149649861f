// Capture modes and the checks made on an order number before it is recorded.

export const SCAN_METHODS = [
  { id: 'scanner', icon: '🔫', label: 'เครื่องยิงบาร์โค้ด', hint: 'ยิงบาร์โค้ดบนกล่องเพื่อเริ่มบันทึก' },
  { id: 'camera', icon: '📷', label: 'กล้อง', hint: '' },
  { id: 'keyboard', icon: '⌨️', label: 'คีย์บอร์ด', hint: 'พิมพ์เลขคำสั่งซื้อแล้วกด Enter' },
];

// True when the order pattern is set, compiles and finds no match anywhere in
// the number. A pattern that does not compile lets every number through.
export function patternRejects(pattern, orderNo) {
  if (!pattern) return false;
  let re;
  try {
    re = new RegExp(pattern);
  } catch {
    return false;
  }
  return !re.test(orderNo);
}

export const patternWarning = (orderNo) => `เลข "${orderNo}" ไม่ตรงรูปแบบที่กำหนด — ข้าม`;
export const duplicateWarning = (orderNo) => `ออเดอร์ ${orderNo} เคยบันทึกแล้ว — บันทึกเป็นไฟล์ใหม่`;

// What a captured code does, by the screen's state: 'start' a recording,
// 'handover' (save the running clip, then start this one), or 'ignore'.
// `unsaved` is true while a clip whose save failed waits for a retry.
export function codeAction({ phase, starting, currentOrder, unsaved }, code) {
  if (unsaved) return 'blocked';
  if (phase === 'idle') return starting ? 'ignore' : 'start';
  if (phase === 'recording') return code === currentOrder ? 'ignore' : 'handover';
  return 'ignore';
}

// Elapsed seconds as MM:SS; minutes grow past 99 when need be.
export function formatElapsed(sec) {
  const m = Math.floor(sec / 60);
  const s = sec % 60;
  return `${String(m).padStart(2, '0')}:${String(s).padStart(2, '0')}`;
}

// The extension of a saved file's path, lower-cased.
export function savedExtension(filePath) {
  const dot = String(filePath).lastIndexOf('.');
  return dot < 0 ? '' : String(filePath).slice(dot + 1).toLowerCase();
}
