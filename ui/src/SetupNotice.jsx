// Shown instead of a working screen while no save folder is set.
export default function SetupNotice({ onGoSettings }) {
  return (
    <div className="setup-warn card">
      <div className="setup-warn-icon">📂</div>
      <b>ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวีดีโอ</b>
      <p>ไปที่แท็บ “ตั้งค่า” เพื่อเลือกที่จัดเก็บก่อนเริ่มใช้งาน</p>
      <button type="button" className="btn-primary" onClick={onGoSettings}>ไปที่ตั้งค่า</button>
    </div>
  );
}
