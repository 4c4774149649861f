// The seven-column list of saved clips, in the order the core answered
// (newest first). `checks` holds each checked row's fingerprint answer by
// checkKey: a status name, 'checking', { status, source } or { error }.
import { thaiDateTime } from './dateTime.js';
import { CAN_REVEAL_IN_FOLDER } from '../hostFeatures.js';
import {
  ARCHIVE_COPY_NOTE, SHARED_FILE_NOTE, CHECK_BUTTON, CHECK_FAILED_PREFIX, CHECK_TITLE, CLIP_CHECK_TEXT, checkKey, timestampText,
} from './clipCheck.js';
import { clipMarks } from './clipMarks.js';

const HEADERS = ['เลขคำสั่งซื้อ', 'วันเวลา', 'ความยาว', 'ขนาด', 'วิธี', 'ผู้แพ็ก', ''];
// Rows of the shared history carry their station: shown in one more column.
const SHARED_HEADERS = ['เลขคำสั่งซื้อ', 'วันเวลา', 'ความยาว', 'ขนาด', 'วิธี', 'ผู้แพ็ก', 'สถานี', ''];

export default function HistoryTable({ rows, checks = {}, onPlay, onReveal, onCheck }) {
  const shared = rows.some((row) => row.station !== undefined);
  const headers = shared ? SHARED_HEADERS : HEADERS;
  return (
    <div className="table-wrap card">
      <table className="history-table">
        <thead>
          <tr>{headers.map((h, i) => <th key={i}>{h}</th>)}</tr>
        </thead>
        <tbody>
          {rows.length === 0 ? (
            <tr><td className="empty" colSpan={headers.length}>— ไม่พบรายการ —</td></tr>
          ) : (
            rows.map((row) => (
              <tr key={shared ? `${row.station}\u0000${row.id}` : row.id}>
                <td className="mono strong" data-label={headers[0]}>{row.order_no}</td>
                <td data-label={headers[1]}>{thaiDateTime(row.started_at)}</td>
                <td data-label={headers[2]}>{row.duration_sec}s<ClipMarks row={row} /></td>
                <td data-label={headers[3]}>{row.file_size_mb} MB</td>
                <td data-label={headers[4]}><span className="tag">{row.scan_method}</span></td>
                <td data-label={headers[5]}>{row.operator || '—'}</td>
                {shared && <td data-label={headers[6]}>{row.station}</td>}
                <td className="row-actions">
                  <button type="button" className="btn-ghost sm" onClick={() => onPlay(row)}>▶ ดู</button>
                  {CAN_REVEAL_IN_FOLDER && (
                    <button type="button" className="btn-ghost sm" onClick={() => onReveal(row)}>📂</button>
                  )}
                  <button type="button" className="btn-ghost sm" onClick={() => onCheck(row)} title={CHECK_TITLE}
                    disabled={checks[checkKey(row)] === 'checking'}>{CHECK_BUTTON}</button>
                  {checks[checkKey(row)] && <CheckResult check={checks[checkKey(row)]} row={row} />}
                </td>
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  );
}

// The row's camera marks beside its length.
function ClipMarks({ row }) {
  return clipMarks(row).map((mark) => (
    <span key={mark.kind} className={`tag clip-mark clip-mark-${mark.kind}`} title={mark.text}>{mark.tag}</span>
  ));
}

function CheckResult({ check, row }) {
  const failed = typeof check === 'object' && check.error !== undefined;
  const status = typeof check === 'object' ? check.status : check;
  const text = failed ? CHECK_FAILED_PREFIX + check.error
    : (CLIP_CHECK_TEXT[status] ?? status) + (check.source === 'archive' ? ARCHIVE_COPY_NOTE : check.source === 'shared' ? SHARED_FILE_NOTE : '');
  // The clip's time-stamp on a line of its own below.
  const stamp = typeof check === 'object' && check.timestamp;
  return (
    <>
      <span className={`clip-check clip-check-${failed ? 'error' : status}`}>{text}</span>
      {stamp && <span className={`clip-timestamp clip-timestamp-${stamp.state}`}>{timestampText(stamp)}</span>}
      {clipMarks(row).map((mark) => (
        <span key={mark.kind} className={`clip-timestamp clip-mark-note clip-mark-${mark.kind}`}>{mark.text}</span>
      ))}
    </>
  );
}
