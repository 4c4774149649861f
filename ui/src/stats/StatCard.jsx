// One figure of the statistics: a small muted label above a large value.
export default function StatCard({ label, value }) {
  return (
    <div className="stat-card card">
      <div className="stat-label">{label}</div>
      <div className="stat-value">{value}</div>
    </div>
  );
}
