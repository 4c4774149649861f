// Bars lying down, one row per packer: the name (cut when too long), the
// bar in SVG and the count. Hovering, focusing or tapping a row picks it.
import { clipsText } from './chartData.js';

export default function RowChart({ bars, picked, onPick }) {
  const max = Math.max(1, ...bars.map((b) => b.count));
  return (
    <ul className="row-chart" onMouseLeave={() => onPick(null)}>
      {bars.map((b, i) => (
        <li key={b.key} tabIndex={0} aria-label={`${b.name}: ${clipsText(b.count)}`}
          className={`row-bar${picked === i ? ' is-picked' : ''}`}
          onMouseEnter={() => onPick(i)} onFocus={() => onPick(i)} onClick={() => onPick(i)}>
          <span className="row-name" title={b.name}>{b.name}</span>
          <svg className="row-track" viewBox="0 0 100 10" preserveAspectRatio="none" aria-hidden="true">
            <rect className="bar-track" x="0" y="0" width="100" height="10" rx="2" />
            <rect className="bar-fill" x="0" y="0" width={Math.max(1, (b.count / max) * 100)} height="10" rx="2" />
          </svg>
          <b className="row-count">{b.count.toLocaleString('th-TH')}</b>
        </li>
      ))}
    </ul>
  );
}
