// The sign-in of the web view: the password the owner set with
// `velkor-web --set-password`. Wrong passwords are slowed down and then
// refused for a while by the program; its Thai answer is shown as it is.
import { useState } from 'react';
import { postJson } from './host.js';

export default function LoginScreen({ onSignedIn }) {
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = (event) => {
    event.preventDefault();
    setBusy(true);
    setError('');
    postJson('/api/login', JSON.stringify({ password })).then(
      () => onSignedIn(),
      (failure) => {
        setBusy(false);
        setPassword('');
        setError(String(failure));
      },
    );
  };

  return (
    <div className="gate-overlay web-login">
      <form className="gate-card" onSubmit={submit}>
        <div className="gate-icon">🔒</div>
        <h2>เข้าสู่ระบบ</h2>
        <p className="muted">ดูประวัติการแพ็ก คลิป และหลักฐานของร้าน</p>
        <input className="gate-input" type="password" autoComplete="current-password" placeholder="รหัสผ่าน"
          aria-label="รหัสผ่าน" value={password} onChange={(e) => setPassword(e.target.value)} autoFocus />
        {error && <div className="web-login-error" role="alert">{error}</div>}
        <div className="gate-actions">
          <button type="submit" className="btn-primary" disabled={busy || !password}>
            {busy ? 'กำลังตรวจ…' : 'เข้าสู่ระบบ'}
          </button>
        </div>
      </form>
    </div>
  );
}
