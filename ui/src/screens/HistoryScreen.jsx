// History tab: takes `refreshKey` (reload when it changes).
// The search and player are not built yet; only the heading shows.
export default function HistoryScreen({ refreshKey }) { // eslint-disable-line no-unused-vars
  return (
    <section className="screen">
      <h1>🗂 ประวัติ</h1>
    </section>
  );
}
