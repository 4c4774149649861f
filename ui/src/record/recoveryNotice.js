// What the start-up's recovery of interrupted recordings tells the packer.
import { showToast } from '../toast.js';

export const recoveredText = (n) => `กู้คืนคลิปที่ค้างจากการปิดโปรแกรมกะทันหันแล้ว ${n} คลิป`;
export const keptText = (n, error) =>
  `ยังบันทึกคลิปที่ค้างอยู่ไม่ได้ ${n} คลิป: ${error} — จะลองอีกครั้งเมื่อเปิดโปรแกรมครั้งหน้า`;
export const unplayableText = (n, orders) =>
  `พบคลิปที่ค้างอยู่แต่เล่นไม่ได้ ${n} คลิป${orders.length ? ` (${orders.join(', ')})` : ''}`
  + ' — เก็บแยกไว้ในโฟลเดอร์ข้อมูลโปรแกรม';

// report: the answer of recover_recordings. True when clips were filed.
export function reportRecovery(report) {
  if (!report) return false;
  if (report.recovered > 0) showToast(recoveredText(report.recovered), 'ok');
  if (report.kept > 0) showToast(keptText(report.kept, report.error), 'error');
  if (report.unplayable > 0) showToast(unplayableText(report.unplayable, report.unplayableOrders ?? []), 'warn');
  return report.recovered > 0;
}
