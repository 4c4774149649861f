// Rows the shared server refused for good (a value it does not take): the
// core sets them aside with the server's reason, so that the rows behind
// them still go, and this lists them under the station's link.
export function unpushedHeadText(count) {
  return `⚠️ เซิร์ฟเวอร์ไม่รับ ${count} รายการ — เก็บไว้เฉพาะในเครื่องนี้ รายการอื่นส่งขึ้นเซิร์ฟเวอร์ตามปกติ`;
}

export default function UnpushedRows({ status }) {
  if (!status || !status.configured || !(status.set_aside_count > 0)) return null;
  return (
    <div className="station-status is-bad station-unpushed">
      <div>{unpushedHeadText(status.set_aside_count)}</div>
      <ul className="station-unpushed-rows">
        {(status.set_aside ?? []).map((row) => (
          <li key={row.id}><span className="mono">{row.order_no}</span> — {row.reason}</li>
        ))}
      </ul>
    </div>
  );
}
