// While a large history written by an older version is being prepared
// (its search index and kept counts built in the background), the History
// and Dashboard screens say so with the share done; searches and figures
// are answered meanwhile, only slower. Nothing is shown once it is done.
import { useEffect, useState } from 'react';
import { historyPreparation } from '../api.js';

const POLL_MS = 1000;

export function preparationText(progress) {
  if (!progress || !progress.preparing) return '';
  return `⏳ กำลังเตรียมประวัติ ${progress.percent_done}% — ค้นหาและดูสรุปได้ตามปกติ แต่อาจช้ากว่าปกติจนกว่าจะเสร็จ`;
}

export default function PreparationNotice() {
  const [progress, setProgress] = useState(null);
  useEffect(() => {
    let cancelled = false;
    let timer = null;
    const ask = () => {
      historyPreparation().then(
        (p) => {
          if (cancelled) return;
          setProgress(p);
          if (p && p.preparing) timer = setTimeout(ask, POLL_MS);
        },
        () => {},
      );
    };
    ask();
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, []);
  const text = preparationText(progress);
  if (!text) return null;
  return <div className="preparation-note" role="status">{text}</div>;
}
