// The statistics block shared by the Dashboard and History screens: five
// figures and two lists, or a loading card while there are no statistics.
// `pictures` (the Dashboard's charts) go between the figures and the lists.
import StatCard from './StatCard.jsx';
import ReportCard from './ReportCard.jsx';
import { formatTotalMb } from './format.js';
import './stats.css';

export default function StatsPanel({ stats, loadingText, pictures = null }) {
  if (!stats) {
    return (
      <div className="dashboard-grid">
        <div className="stat-card card stat-loading">{loadingText}</div>
      </div>
    );
  }
  return (
    <div className="dashboard">
      <div className="dashboard-grid">
        <StatCard label="คลิปทั้งหมด" value={String(stats.total_records)} />
        <StatCard label="วันนี้" value={String(stats.today_records)} />
        <StatCard label="ผู้แพ็ก" value={String(stats.unique_operators)} />
        <StatCard label="พื้นที่ไฟล์" value={`${formatTotalMb(stats.total_size_mb, stats.total_records)} MB`} />
        <StatCard label="เวลาเฉลี่ย" value={`${stats.avg_duration_sec}s`} />
      </div>
      {pictures}
      <div className="report-grid">
        <ReportCard title="รายงานผู้แพ็ก" rows={stats.by_operator ?? []} />
        <ReportCard title="ย้อนหลัง 7 วัน" rows={stats.by_day ?? []} />
      </div>
    </div>
  );
}
