// Record tab: takes `settings`, `operator` and `onSaved` (called after a saved recording).
// The capture and recording work is not built yet; only the heading shows.
export default function RecordScreen({ settings, operator, onSaved }) { // eslint-disable-line no-unused-vars
  return (
    <section className="screen">
      <h1>⏺ บันทึก</h1>
    </section>
  );
}
