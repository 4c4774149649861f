// Room on the disks the clips need, as the core reports it (disk_space):
// the texts the Record screen and the Dashboard show.
import { formatSmallMb } from './stats/format.js';

// Checked before each recording and once a minute while the Record screen is
// on display.
export const SPACE_CHECK_INTERVAL_MS = 60_000;

export function formatBytes(bytes) {
  if (!Number.isFinite(bytes) || bytes < 0) return '—';
  const gb = bytes / 1024 ** 3;
  if (gb >= 1) return `${gb.toFixed(1)} GB`;
  const mb = bytes / 1024 ** 2;
  if (mb < 0.95) return formatSmallMb(mb);
  return `${Math.round(mb)} MB`;
}

// The disk with the least room left among those the core could read.
export function tightestDisk(report) {
  const disks = [report?.save_dir, report?.data_dir].filter((d) => d && Number.isFinite(d.available_bytes));
  if (disks.length === 0) return null;
  return disks.reduce((a, b) => (b.available_bytes - b.floor_bytes < a.available_bytes - a.floor_bytes ? b : a));
}

export function spaceWarningText(report) {
  const disk = tightestDisk(report);
  const left = disk ? formatBytes(disk.available_bytes) : '—';
  const what = report?.level === 'floor' ? 'พื้นที่ดิสก์ไม่พอสำหรับบันทึกคลิปใหม่' : 'พื้นที่ดิสก์ใกล้เต็ม';
  return `${what} — เหลือ ${left} (${disk?.path ?? ''})`;
}

export function spaceRefusedText(report) {
  const disk = tightestDisk(report);
  const left = disk ? formatBytes(disk.available_bytes) : '—';
  return `พื้นที่ดิสก์ไม่พอสำหรับบันทึกคลิปใหม่ (เหลือ ${left}) — ลบคลิปเก่าหรือเปลี่ยนโฟลเดอร์เก็บวีดีโอในหน้าตั้งค่า`;
}

// True when a report's level is worse than the one before (null: none yet):
// the moment the packer is told by sound as well.
const LEVEL_RANK = { ok: 0, warning: 1, floor: 2 };
export function spaceGotWorse(before, report) {
  return (LEVEL_RANK[report?.level] ?? 0) > (LEVEL_RANK[before?.level] ?? 0);
}

export const SPACE_STOPPED_TEXT = 'พื้นที่ดิสก์ใกล้หมด — หยุดและบันทึกคลิปนี้แล้ว กรุณาเพิ่มพื้นที่ก่อนบันทึกต่อ';

export function clipsRemovedText(count) {
  return `ลบคลิปเก่าที่สุด ${count} คลิปเพื่อเพิ่มพื้นที่ว่างแล้ว`;
}

// "about N days": from the last 7 days' rate; null when nothing was recorded.
export function daysLeftText(report) {
  if (report?.days_left == null) return 'ยังไม่มีข้อมูลการบันทึก 7 วันล่าสุด';
  if (report.days_left > 3650) return 'มากกว่า 10 ปี';
  return `ประมาณ ${report.days_left} วัน`;
}
