// With a shared history server, the Dashboard's table of stations: each
// station's clips today and this month, its last clip, and how many changes
// it still had to send when it last reported.
import { thaiDateTime } from '../history/dateTime.js';

export function queuedText(station) {
  if (station.queued === null || station.queued === undefined) return '—';
  const when = station.reported_at ? ` (${thaiDateTime(station.reported_at)})` : '';
  return `${station.queued}${when}`;
}

export default function StationTable({ stations }) {
  if (!Array.isArray(stations)) return null;
  return (
    <div className="stations-card card">
      <h3>แยกตามสถานี</h3>
      <div className="station-table-wrap">
        <table className="station-table">
          <thead>
            <tr>
              <th>สถานี</th>
              <th>วันนี้</th>
              <th>เดือนนี้</th>
              <th>คลิปล่าสุด</th>
              <th>รอส่ง</th>
            </tr>
          </thead>
          <tbody>
            {stations.length === 0 ? (
              <tr><td colSpan={5} className="empty-mini">ยังไม่มีข้อมูล</td></tr>
            ) : (
              stations.map((s, index) => (
                <tr key={`${index}:${s.station}`}>
                  <td className="strong">{s.station || '—'}</td>
                  <td>{s.today_records}</td>
                  <td>{s.month_records}</td>
                  <td>{s.last_started_at ? thaiDateTime(s.last_started_at) : '—'}</td>
                  <td>{queuedText(s)}</td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
    </div>
  );
}
