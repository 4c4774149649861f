// Which history the History and Dashboard screens show when this station
// files to a shared server: all stations' while the server answers, this
// station's alone while it does not (a search or the Dashboard that the
// server has not answered in time answers from this station's own history).
// Without a server nothing is shown.
import { useEffect, useState } from 'react';
import { sharedHistoryStatus } from '../api.js';

export function sharedScopeText(status) {
  if (!status || !status.configured) return '';
  if (status.connected) return '🌐 ประวัติรวมทุกสถานี';
  return `⚠️ เซิร์ฟเวอร์ประวัติกลางไม่ตอบ — ตอนนี้ยังไม่แสดงรายการของสถานีอื่น แสดงเฉพาะสถานีนี้ (${status.station})`;
}

// `answer`: the screen's last answer (rows or statistics); the state is asked
// after each, so it tells which history that answer came from.
export default function SharedScopeNote({ answer }) {
  const [status, setStatus] = useState(null);
  useEffect(() => {
    let cancelled = false;
    sharedHistoryStatus().then((s) => { if (!cancelled) setStatus(s); }, () => {});
    return () => { cancelled = true; };
  }, [answer]);
  const text = sharedScopeText(status);
  if (!text) return null;
  return <div className={status.connected ? 'shared-scope muted' : 'shared-scope is-local'}>{text}</div>;
}
