// The clip player: a modal over the window that plays the row's clip at once
// through the shell's local-file scheme. The backdrop and "✕" close it;
// clicks inside the panel do not. The core says where the clip can be had:
// this station's file, its copy in the archive folder once its SHA-256
// matched, or (another station's clip) the file its row names in a save
// folder the stations share, once its SHA-256 matched; the line under the
// video says which one plays, or why none can.
import { useCallback, useEffect, useState } from 'react';
import { errorText } from '../errorText.js';
import { clipDownloadUrl, initialClipSource, locateClipSource } from '../shell.js';
import { useMounted } from '../useMounted.js';
import { thaiDateTime } from './dateTime.js';

export function heldAtStationText(station) {
  return `เปิดคลิปจากเครื่องนี้ไม่ได้ — คลิปนี้เก็บอยู่ที่สถานี ${station}`;
}

export const SOURCE_TEXT = {
  local: 'เล่นจากไฟล์ในเครื่องนี้',
  archive: 'เล่นจากสำเนาในโฟลเดอร์เก็บถาวร (ตรวจ SHA-256 แล้ว)',
  shared: 'เล่นจากไฟล์ในโฟลเดอร์เก็บวีดีโอที่ใช้ร่วมกัน (ตรวจ SHA-256 แล้ว)',
};

export default function PlayerModal({ row, onClose }) {
  const shared = row.station !== undefined;
  const [source, setSource] = useState(() => initialClipSource(row));
  const [failure, setFailure] = useState('');
  const mounted = useMounted();

  // Why the clip cannot play, in the core's (or the program's) words.
  const refused = useCallback((err) => {
    if (!mounted()) return;
    setSource(null);
    setFailure(errorText(err) || (shared ? heldAtStationText(row.station) : ''));
  }, [mounted, shared, row.station]);

  useEffect(() => {
    locateClipSource(row).then(
      (found) => {
        if (mounted() && found) setSource(found);
      },
      refused,
    );
  }, [row, mounted, refused]);

  // A clip refused after the first look (changed or moved meanwhile): the
  // reason is asked again and shown instead of a silent player.
  const explainRefusal = () => locateClipSource(row).then(() => {}, refused);

  return (
    <div className="modal" onClick={onClose}>
      <div className="modal-body" onClick={(e) => e.stopPropagation()}>
        <div className="modal-head">
          <b className="mono">{row.order_no}</b>
          <span className="modal-sub">{thaiDateTime(row.started_at)}{shared ? ` · สถานี ${row.station}` : ''}</span>
          <button type="button" className="btn-ghost sm modal-close" onClick={onClose}>✕</button>
        </div>
        {failure ? (
          <div className="player-elsewhere">{failure}</div>
        ) : source && (
          <>
            <video className="player" src={source.url} controls autoPlay playsInline onError={explainRefusal} />
            <div className={`player-source player-source-${source.source}`}>{SOURCE_TEXT[source.source]}</div>
            {clipDownloadUrl(row) && (
              <a className="btn-ghost player-download" href={clipDownloadUrl(row)} download>⬇ ดาวน์โหลดคลิป</a>
            )}
          </>
        )}
      </div>
    </div>
  );
}
