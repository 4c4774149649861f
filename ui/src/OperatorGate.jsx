import { useEffect, useRef, useState } from 'react';
import { initialGateName } from './operator.js';

// Full-window prompt for the packer's name, shown at every start and when the
// operator chip is clicked. `onConfirm` receives the trimmed name.
export default function OperatorGate({ operator, canCancel, onConfirm, onCancel }) {
  const [name, setName] = useState(() => initialGateName(operator));
  const input = useRef(null);
  const trimmed = name.trim();

  useEffect(() => {
    input.current?.focus();
  }, []);

  const submit = (event) => {
    event.preventDefault();
    if (trimmed) onConfirm(trimmed);
  };

  return (
    <div className="gate-overlay">
      <form className="gate-card" onSubmit={submit}>
        <div className="gate-icon">👤</div>
        <h2>ยินดีต้อนรับ</h2>
        <p className="muted">กรุณาระบุชื่อผู้แพ็กสินค้าก่อนเริ่มงาน</p>
        <input
          ref={input}
          className="gate-input"
          type="text"
          placeholder="ชื่อผู้แพ็ก…"
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
        <div className="gate-actions">
          {canCancel && (
            <button type="button" className="btn-ghost" onClick={onCancel}>ยกเลิก</button>
          )}
          <button type="submit" className="btn-primary" disabled={!trimmed}>▶ เริ่มงาน</button>
        </div>
      </form>
    </div>
  );
}
