import { thaiDateTime } from './dateTime.js';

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
// Added to the answer when the copy checked was the archived one.
export const ARCHIVE_COPY_NOTE = ' (สำเนาในโฟลเดอร์เก็บถาวร)';

// Rows of several stations share local ids: a check belongs to both.
export const checkKey = (row) => (row.station_id === undefined ? `${row.id}` : `${row.station_id}\u0000${row.id}`);

// The export toast's own line on clips whose bytes no longer match.
// Clips taken from the archive folder, and clips reachable neither way, are
// named too when there are any.
export function zipExportToast(report) {
  const changed = report.changed_clips;
  const fromArchive = report.clips_from_archive ?? 0;
  const unreachable = report.unreachable_clips ?? 0;
  const archived = fromArchive > 0 ? ` · จากโฟลเดอร์เก็บถาวร ${fromArchive} ไฟล์` : '';
  const missing = unreachable > 0 ? ` · หาคลิปไม่พบทั้งในเครื่องและในโฟลเดอร์เก็บถาวร ${unreachable} ไฟล์` : '';
  return {
    message: `Export ZIP แล้ว: ${report.path} · คลิปที่ไม่ตรงกับตอนบันทึก ${changed} ไฟล์${archived}${missing}`,
    type: changed > 0 || unreachable > 0 ? 'warn' : 'ok',
  };
}

// The clip's RFC 3161 time-stamp as the check shows it: who stamped it and
// when, or that it has none yet.
export const TIMESTAMP_WAITING = 'ยังไม่มีการประทับเวลา (รอส่งไปยังผู้ให้บริการประทับเวลา)';
export const TIMESTAMP_NONE = 'ไม่มีการประทับเวลา';
export function timestampText(stamp) {
  if (!stamp) return '';
  if (stamp.state === 'stamped') return `ประทับเวลาโดย ${stamp.authority} เมื่อ ${thaiDateTime(stamp.stamped_at)}`;
  if (stamp.state === 'waiting') return TIMESTAMP_WAITING + (stamp.error ? `: ${stamp.error}` : '');
  return TIMESTAMP_NONE;
}
