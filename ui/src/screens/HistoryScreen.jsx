// History tab: the statistics of the whole history, a search by part of the
// order number and a date range, the list of matching clips with a player and
// a way to their folder, and the two evidence exports of what the fields say.
import { useCallback, useEffect, useRef, useState } from 'react';
import { dashboardStats, exportEvidence, exportEvidenceZipChecked, revealInFolder, searchHistory, verifyClip, verifyRecording } from '../api.js';
import { showToast } from '../toast.js';
import { useMounted } from '../useMounted.js';
import StatsPanel from '../stats/StatsPanel.jsx';
import SharedScopeNote from '../stats/SharedScopeNote.jsx';
import PreparationNotice from '../stats/PreparationNotice.jsx';
import { errorText } from '../errorText.js';
import { CAN_EXPORT_CSV, FOLD_STATS_ON_PHONE } from '../hostFeatures.js';
import { usePhoneWidth } from '../usePhoneWidth.js';
import HistoryTable from '../history/HistoryTable.jsx';
import PlayerModal, { heldAtStationText } from '../history/PlayerModal.jsx';
import { checkKey, zipExportToast } from '../history/clipCheck.js';
import '../history/history.css';

export const HISTORY_LOADING = 'กำลังโหลด Dashboard…';

const EMPTY_FILTER = { query: '', dateFrom: '', dateTo: '' };

export default function HistoryScreen({ refreshKey }) {
  const [rows, setRows] = useState([]);
  const [stats, setStats] = useState(null);
  const [query, setQuery] = useState('');
  const [dateFrom, setDateFrom] = useState('');
  const [dateTo, setDateTo] = useState('');
  const [playing, setPlaying] = useState(null);
  const [csvBusy, setCsvBusy] = useState(false);
  const [zipBusy, setZipBusy] = useState(false);
  const [checks, setChecks] = useState({});
  const foldStats = usePhoneWidth() && FOLD_STATS_ON_PHONE;

  // Answers that arrive after the screen is gone are dropped.
  const mounted = useMounted();

  // The fields as they stand now, for searches started by effects.
  const fields = { query, dateFrom, dateTo };
  const fieldsRef = useRef(fields);
  fieldsRef.current = fields;

  // The list first, then the statistics of the whole history. A failed search
  // keeps the list and the statistics as they were.
  const search = useCallback((filter) =>
    searchHistory(filter).then(
      (found) => {
        if (!mounted()) return;
        setRows(found);
        setChecks({});
        return dashboardStats().then(
          (answer) => { if (mounted()) setStats(answer); },
          () => { if (mounted()) setStats(null); },
        );
      },
      () => {},
    ), [mounted]);

  // Searches again whenever the data changed (refreshKey).
  useEffect(() => {
    search(fieldsRef.current);
  }, [refreshKey, search]);

  const clear = () => {
    setQuery('');
    setDateFrom('');
    setDateTo('');
    search(EMPTY_FILTER);
  };

  // Each export runs on its own: its button is busy only while it runs.
  const runExport = (exporter, setBusy, okToast, failPrefix) => {
    setBusy(true);
    exporter(fields).then(
      (answer) => {
        if (!mounted()) return;
        const { message, type } = okToast(answer);
        showToast(message, type);
      },
      (failure) => { if (mounted()) showToast(failPrefix + errorText(failure), 'error'); },
    ).finally(() => { if (mounted()) setBusy(false); });
  };
  const exportCsv = () => runExport(exportEvidence, setCsvBusy,
    (path) => ({ message: 'Export หลักฐานแล้ว: ' + path, type: 'ok' }), 'Export ไม่สำเร็จ: ');
  const exportZip = () => runExport(exportEvidenceZipChecked, setZipBusy, zipExportToast, 'Export ZIP ไม่สำเร็จ: ');

  // A row's clip against the SHA-256 stored when it was filed; the answer
  // stays in the row until the next search.
  // A row of another station is checked through the shared history and the
  // archive folder; this station's own row against its file, and against
  // its archived copy when the file is gone.
  const check = (row) => {
    const put = (value) => { if (mounted()) setChecks((c) => ({ ...c, [checkKey(row)]: value })); };
    const failed = (failure) => put({ error: errorText(failure) });
    put('checking');
    if (row.station_id !== undefined) {
      verifyClip(row.station_id, row.id).then(put, failed);
      return;
    }
    verifyRecording(row.id).then((answer) => {
      // The clip's time-stamp goes with whichever copy was checked.
      const own = { status: answer.status, timestamp: answer.timestamp };
      if (answer.status !== 'missing') return put(own);
      return verifyClip('', row.id).then(
        (archived) => put(archived && archived.source === 'archive' ? { ...archived, timestamp: answer.timestamp } : own),
        () => put(own),
      );
    }, failed);
  };

  // A clip of another station opens only where its path is reachable here.
  const reveal = (row) => {
    revealInFolder(row.file_path).catch(() => {
      if (row.station !== undefined && mounted()) showToast(heldAtStationText(row.station), 'error');
    });
  };

  return (
    <div className="history">
      {!foldStats && <StatsPanel stats={stats} loadingText={HISTORY_LOADING} />}

      <div className="search-bar card">
        <input
          className="search-input"
          type="text"
          placeholder="🔍 ค้นหาเลขคำสั่งซื้อ…"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => { if (e.key === 'Enter') search(fields); }}
        />
        <label className="date-field">
          จาก
          <input type="date" value={dateFrom} onChange={(e) => setDateFrom(e.target.value)} />
        </label>
        <label className="date-field">
          ถึง
          <input type="date" value={dateTo} onChange={(e) => setDateTo(e.target.value)} />
        </label>
        <button type="button" className="btn-primary" onClick={() => search(fields)}>ค้นหา</button>
        <button type="button" className="btn-ghost" onClick={exportZip} disabled={zipBusy}>
          {zipBusy ? 'Exporting ZIP...' : 'Export ZIP'}
        </button>
        {CAN_EXPORT_CSV && (
          <button type="button" className="btn-ghost" onClick={exportCsv} disabled={csvBusy}>
            {csvBusy ? 'กำลัง Export…' : 'Export CSV'}
          </button>
        )}
        <button type="button" className="btn-ghost" onClick={clear}>ล้าง</button>
      </div>

      {foldStats && (
        <details className="stats-fold card">
          <summary>
            📊 สถิติ{stats ? ` · ทั้งหมด ${stats.total_records} คลิป · วันนี้ ${stats.today_records} คลิป` : ''}
          </summary>
          <StatsPanel stats={stats} loadingText={HISTORY_LOADING} />
        </details>
      )}

      <SharedScopeNote answer={rows} />

      <PreparationNotice />

      <div className="result-head">พบ {rows.length} รายการ</div>

      <HistoryTable rows={rows} checks={checks} onPlay={setPlaying} onReveal={reveal} onCheck={check} />

      {playing && <PlayerModal row={playing} onClose={() => setPlaying(null)} />}
    </div>
  );
}
