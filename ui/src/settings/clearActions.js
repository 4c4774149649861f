// The two ways of clearing the history, as the confirmation dialog presents
// them, and the rule of the typed confirmation.

export const CLEAR_ACTIONS = {
  history: {
    title: 'ยืนยันการล้างประวัติ',
    detail: 'ระบบจะลบเฉพาะรายการประวัติทั้งหมด ไฟล์วีดีโอในโฟลเดอร์จะยังอยู่',
    phrase: 'ยืนยันการล้างประวัติ',
    confirmLabel: 'ยืนยันล้างประวัติ',
    confirmClass: 'btn-warn',
  },
  all: {
    title: 'ยืนยันการลบทั้งหมด',
    detail: 'ระบบจะลบทั้งรายการประวัติและไฟล์วีดีโอทุกคลิปถาวร การกระทำนี้ย้อนกลับไม่ได้',
    phrase: 'ยืนยันการลบข้อมูล',
    confirmLabel: 'ยืนยันลบทั้งหมด',
    confirmClass: 'btn-danger',
  },
};

export const BUSY_LABEL = 'กำลังดำเนินการ…';

// Confirming needs the exact phrase (blanks around it do not count) and no
// clearing already running.
export function canConfirm(typed, phrase, clearing) {
  return !clearing && typed.trim() === phrase;
}

// The success message of each action from the command's answer.
export function clearedMessage(action, answer) {
  if (action === 'history') return `ล้างประวัติแล้ว ${answer} รายการ`;
  const [rows, files] = answer;
  return `ลบแล้ว: ประวัติ ${rows} รายการ, ไฟล์วีดีโอ ${files} ไฟล์`;
}
