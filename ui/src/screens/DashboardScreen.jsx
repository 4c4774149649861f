// Dashboard tab: a head card with a way to the History tab, then the
// statistics of the whole history, their charts and the room left on disk, reloaded on
// every visit and whenever `refreshKey` changes.
import { useEffect, useState } from 'react';
import { dashboardStats } from '../api.js';
import StatsPanel from '../stats/StatsPanel.jsx';
import SharedScopeNote from '../stats/SharedScopeNote.jsx';
import PreparationNotice from '../stats/PreparationNotice.jsx';
import DiskSpaceCard from '../stats/DiskSpaceCard.jsx';
import StationTable from '../stats/StationTable.jsx';
import DashboardCharts from '../stats/DashboardCharts.jsx';
import { errorText } from '../errorText.js';
import '../stats/stats.css';

export const DASHBOARD_LOADING = 'กำลังโหลด Dashboard...';

export default function DashboardScreen({ refreshKey, onOpenHistory }) {
  const [stats, setStats] = useState(null);
  const [error, setError] = useState('');

  useEffect(() => {
    // An answer that arrives after the screen is gone (or after a newer load
    // started) is dropped.
    let cancelled = false;
    setError(''); // the statistics on show stay until new ones arrive
    dashboardStats().then(
      (answer) => { if (!cancelled) setStats(answer); },
      (failure) => {
        if (cancelled) return;
        setStats(null);
        setError(errorText(failure));
      },
    );
    return () => { cancelled = true; };
  }, [refreshKey]);

  return (
    <div className="dashboard-page">
      <div className="dashboard-head card">
        <div>
          <div className="dashboard-kicker">Dashboard</div>
          <h2>สรุปงานแพ็กสินค้า</h2>
          <p className="muted">ดูจำนวนคลิป งานวันนี้ ผู้แพ็ก พื้นที่ไฟล์ และสรุปย้อนหลัง 7 วัน</p>
        </div>
        <button type="button" className="btn-ghost" onClick={onOpenHistory}>เปิดประวัติ / Export CSV</button>
      </div>
      <SharedScopeNote answer={stats} />
      <PreparationNotice />
      {error ? (
        <div className="dashboard-error card">
          <b>โหลด Dashboard ไม่สำเร็จ</b>
          <span className="muted">{error}</span>
        </div>
      ) : (
        <>
          <StatsPanel stats={stats} loadingText={DASHBOARD_LOADING}
            pictures={stats && <DashboardCharts charts={stats.charts} />} />
          {stats && <StationTable stations={stats.by_station} />}
        </>
      )}
      <DiskSpaceCard refreshKey={refreshKey} />
    </div>
  );
}
