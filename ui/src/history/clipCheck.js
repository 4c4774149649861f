// The answer of a record's fingerprint check as the History row shows it.
export const CLIP_CHECK_TEXT = {
  checking: 'กำลังตรวจ…',
  matches: '✓ ตรงกับตอนบันทึก',
  changed: '✗ ไฟล์ถูกแก้ไขหลังบันทึก',
  missing: '✗ ไม่พบไฟล์',
  no_stored_hash: '— ไม่มีค่า SHA-256 ตอนบันทึก',
};

export const CHECK_BUTTON = '🔍';
export const CHECK_TITLE = 'ตรวจว่าไฟล์ยังตรงกับตอนบันทึก (SHA-256)';
export const CHECK_FAILED_PREFIX = 'ตรวจไม่สำเร็จ: ';

// The export toast's own line on clips whose bytes no longer match.
export function zipExportToast(report) {
  const changed = report.changed_clips;
  return {
    message: `Export ZIP แล้ว: ${report.path} · คลิปที่ไม่ตรงกับตอนบันทึก ${changed} ไฟล์`,
    type: changed > 0 ? 'warn' : 'ok',
  };
}
