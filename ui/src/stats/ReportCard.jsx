// One list of the statistics: a row per group, its label (cut when too long)
// and its clip count.
export default function ReportCard({ title, rows }) {
  return (
    <div className="report-card card">
      <h3>{title}</h3>
      {rows.length === 0 ? (
        <div className="empty-mini">ยังไม่มีข้อมูล</div>
      ) : (
        rows.map((row, index) => (
          <div className="report-row" key={`${index}:${row.label}`}>
            <span className="report-label" title={row.label}>{row.label}</span>
            <b className="report-count">{row.count} คลิป</b>
          </div>
        ))
      )}
    </div>
  );
}
