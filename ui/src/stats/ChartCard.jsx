// The frame of one chart: its title, a choice of range where it has one,
// the line that tells the bar under the pointer or finger (or the total
// while none is picked), and the chart or the empty state.
export default function ChartCard({ title, ranges, range, onRange, readout, empty, emptyText, children }) {
  return (
    <section className="chart-card card" aria-label={title}>
      <div className="chart-head">
        <h3>{title}</h3>
        {ranges && (
          <div className="chart-ranges" role="group" aria-label="ช่วงเวลา">
            {ranges.map((r) => (
              <button key={r.id} type="button" aria-pressed={range === r.id}
                className={`chart-range${range === r.id ? ' is-active' : ''}`} onClick={() => onRange(r.id)}>
                {r.label}
              </button>
            ))}
          </div>
        )}
      </div>
      {empty ? (
        <div className="chart-empty">{emptyText}</div>
      ) : (
        <>
          <div className="chart-readout" aria-live="polite">{readout}</div>
          {children}
        </>
      )}
    </section>
  );
}
