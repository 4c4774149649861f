// Dashboard tab: takes `refreshKey` (reload when it changes) and `onOpenHistory`.
// The statistics are not built yet; only the heading shows.
export default function DashboardScreen({ refreshKey, onOpenHistory }) { // eslint-disable-line no-unused-vars
  return (
    <section className="screen">
      <h1>Dashboard</h1>
    </section>
  );
}
