// Settings tab: takes `settings`, `onChange` (replaces the page's settings after a
// successful save) and `onDataChanged` (after a cleanup or clearing).
// The settings form is not built yet; only the heading shows.
export default function SettingsScreen({ settings, onChange, onDataChanged }) { // eslint-disable-line no-unused-vars
  return (
    <section className="screen">
      <h1>⚙️ ตั้งค่า</h1>
    </section>
  );
}
