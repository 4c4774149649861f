// The Dashboard's pictures: clips per day (7 or 30 days, today marked),
// clips per hour of today, and clips per packer (today or 7 days). Drawn by
// the page's own small SVG components; the counts come from the core's
// `charts` (kept counts), nothing is computed from the list of clips.
import { useState } from 'react';
import ChartCard from './ChartCard.jsx';
import ColumnChart from './ColumnChart.jsx';
import RowChart from './RowChart.jsx';
import { clipsText, daySeries, hourSeries, packerSeries, seriesTotal } from './chartData.js';

const DAY_RANGES = [{ id: 7, label: '7 วัน' }, { id: 30, label: '30 วัน' }];
const PACKER_RANGES = [{ id: 'today', label: 'วันนี้' }, { id: 'week', label: '7 วัน' }];

// The picked bar's name and count, or the range's total.
function readoutOf(bars, picked, totalText) {
  const bar = picked !== null ? bars[picked] : null;
  if (bar) return <><span className="muted">{bar.name}</span> <b>{clipsText(bar.count)}</b></>;
  return <span className="muted">{totalText}</span>;
}

function DaysChart({ charts }) {
  const [days, setDays] = useState(7);
  const [picked, setPicked] = useState(null);
  const bars = daySeries(charts, days);
  const total = seriesTotal(bars);
  const pickRange = (id) => { setDays(id); setPicked(null); };
  return (
    <ChartCard title="คลิปต่อวัน" ranges={DAY_RANGES} range={days} onRange={pickRange}
      readout={readoutOf(bars, picked, `รวม ${days} วัน ${clipsText(total)} · แตะแท่งเพื่อดูจำนวน`)}
      empty={total === 0} emptyText={`ยังไม่มีคลิปใน ${days} วันล่าสุด`}>
      <ColumnChart bars={bars} picked={picked} onPick={setPicked} labelEvery={days > 7 ? 5 : 1} />
    </ChartCard>
  );
}

function HoursChart({ charts }) {
  const [picked, setPicked] = useState(null);
  const bars = hourSeries(charts);
  const total = seriesTotal(bars);
  return (
    <ChartCard title="คลิปต่อชั่วโมง (วันนี้)"
      readout={readoutOf(bars, picked, `รวมวันนี้ ${clipsText(total)} · แตะแท่งเพื่อดูจำนวน`)}
      empty={total === 0} emptyText="วันนี้ยังไม่มีคลิป">
      <ColumnChart bars={bars} picked={picked} onPick={setPicked} labelEvery={3} />
    </ChartCard>
  );
}

function PackersChart({ charts }) {
  const [range, setRange] = useState('today');
  const [picked, setPicked] = useState(null);
  const bars = packerSeries(range === 'today' ? charts.packers_today : charts.packers_7_days);
  const total = seriesTotal(bars);
  const pickRange = (id) => { setRange(id); setPicked(null); };
  const rangeText = range === 'today' ? 'วันนี้' : '7 วันล่าสุด';
  return (
    <ChartCard title="คลิปต่อผู้แพ็ก" ranges={PACKER_RANGES} range={range} onRange={pickRange}
      readout={readoutOf(bars, picked, `รวม${rangeText} ${clipsText(total)}`)}
      empty={total === 0} emptyText={`ยังไม่มีคลิป${rangeText}`}>
      <RowChart bars={bars} picked={picked} onPick={setPicked} />
    </ChartCard>
  );
}

export default function DashboardCharts({ charts }) {
  // An older core, or one whose clock could not be read, sends no charts.
  if (!charts) return null;
  return (
    <div className="chart-grid">
      <DaysChart charts={charts} />
      <HoursChart charts={charts} />
      <PackersChart charts={charts} />
    </div>
  );
}
