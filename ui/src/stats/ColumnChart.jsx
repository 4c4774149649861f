// Upright bars over a range of days or hours, drawn in SVG: one bar per
// entry, today's marked, the axis labels beneath in the page's own font.
// Hovering, focusing or tapping a bar picks it (`onPick`); each bar also
// names itself to screen readers and in the browser's tooltip.
import { clipsText } from './chartData.js';

const HEIGHT = 100;

export default function ColumnChart({ bars, picked, onPick, labelEvery = 1 }) {
  const max = Math.max(1, ...bars.map((b) => b.count));
  const width = bars.length * 10;
  // A few bars stay slim; many fill most of their room.
  const barWidth = bars.length > 12 ? 7 : 4;
  return (
    <div className="column-chart">
      <svg className="column-bars" viewBox={`0 0 ${width} ${HEIGHT}`} preserveAspectRatio="none" role="list"
        onMouseLeave={() => onPick(null)}>
        <line className="chart-base" x1="0" y1={HEIGHT} x2={width} y2={HEIGHT} />
        {bars.map((b, i) => {
          const h = b.count > 0 ? Math.max(2, (b.count / max) * (HEIGHT - 4)) : 0;
          const label = `${b.name}: ${clipsText(b.count)}`;
          const classes = ['bar', b.isToday ? 'is-today' : '', picked === i ? 'is-picked' : ''].join(' ').trim();
          return (
            <g key={b.key} role="listitem" tabIndex={0} aria-label={label} className={classes}
              onMouseEnter={() => onPick(i)} onFocus={() => onPick(i)} onClick={() => onPick(i)}>
              <title>{label}</title>
              <rect className="bar-hit" x={i * 10} y="0" width="10" height={HEIGHT} />
              <rect className="bar-fill" x={i * 10 + (10 - barWidth) / 2} y={HEIGHT - h} width={barWidth} height={h} />
            </g>
          );
        })}
      </svg>
      <div className="column-axis" aria-hidden="true">
        {bars.map((b, i) => (
          <span key={b.key} className={b.isToday ? 'is-today' : ''}>
            {b.isToday || i % labelEvery === 0 ? b.axis : ''}
          </span>
        ))}
      </div>
    </div>
  );
}
