// The clip player: a modal over the window that plays the row's file at once
// through the shell's local-file scheme. The backdrop and "✕" close it;
// clicks inside the panel do not. A row of the shared history whose file
// cannot be reached from here says which station holds the clip.
import { useState } from 'react';
import { fileUrl } from '../shell.js';
import { thaiDateTime } from './dateTime.js';

export function heldAtStationText(station) {
  return `เปิดคลิปจากเครื่องนี้ไม่ได้ — คลิปนี้เก็บอยู่ที่สถานี ${station}`;
}

export default function PlayerModal({ row, onClose }) {
  const [unreachable, setUnreachable] = useState(false);
  const shared = row.station !== undefined;
  return (
    <div className="modal" onClick={onClose}>
      <div className="modal-body" onClick={(e) => e.stopPropagation()}>
        <div className="modal-head">
          <b className="mono">{row.order_no}</b>
          <span className="modal-sub">{thaiDateTime(row.started_at)}{shared ? ` · สถานี ${row.station}` : ''}</span>
          <button type="button" className="btn-ghost sm modal-close" onClick={onClose}>✕</button>
        </div>
        {shared && unreachable ? (
          <div className="player-elsewhere">{heldAtStationText(row.station)}</div>
        ) : (
          <video className="player" src={fileUrl(row.file_path)} controls autoPlay
            onError={shared ? () => setUnreachable(true) : undefined} />
        )}
      </div>
    </div>
  );
}
