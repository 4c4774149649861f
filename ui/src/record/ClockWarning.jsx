// A lasting warning on the Record screen while the newest RFC 3161 token
// says the station's clock is wrong: the caption burnt into every clip shows
// that clock. It goes once a later token finds the clock right again.
import { useEffect, useState } from 'react';
import { timestampStatus } from '../api.js';
import { useMounted } from '../useMounted.js';

// Asked on display and this often after (a token comes a moment after each
// save).
export const CLOCK_CHECK_INTERVAL_MS = 10_000;

export function clockWarningText(offsetSec) {
  const minutes = Math.max(1, Math.round(Math.abs(offsetSec) / 60));
  const way = offsetSec > 0 ? 'เร็วไป' : 'ช้าไป';
  return `นาฬิกาของเครื่องนี้คลาดเคลื่อน ${minutes} นาที (${way}) เมื่อเทียบกับเวลาของผู้ให้บริการประทับเวลา`
    + ' — วันเวลาบนวิดีโอจึงผิดไปด้วย กรุณาตั้งนาฬิกาของเครื่องให้ถูกต้อง';
}

export default function ClockWarning() {
  const [offset, setOffset] = useState(null);
  const mounted = useMounted();
  useEffect(() => {
    const ask = () => timestampStatus().then(
      (status) => {
        // A core without the check answers nothing: no warning then.
        const wrong = status && typeof status === 'object' && status.clock_wrong;
        if (mounted()) setOffset(wrong ? status.clock_offset_sec : null);
      },
      () => {},
    );
    ask();
    const timer = setInterval(ask, CLOCK_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [mounted]);
  if (offset === null) return null;
  return (
    <div className="space-warning clock-warning" role="alert">
      <span>⏰ {clockWarningText(offset)}</span>
    </div>
  );
}
