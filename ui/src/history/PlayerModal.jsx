// The clip player: a modal over the window that plays the row's file at once
// through the shell's local-file scheme. The backdrop and "✕" close it;
// clicks inside the panel do not.
import { fileUrl } from '../api.js';
import { thaiDateTime } from './dateTime.js';

export default function PlayerModal({ row, onClose }) {
  return (
    <div className="modal" onClick={onClose}>
      <div className="modal-body" onClick={(e) => e.stopPropagation()}>
        <div className="modal-head">
          <b className="mono">{row.order_no}</b>
          <span className="modal-sub">{thaiDateTime(row.started_at)}</span>
          <button type="button" className="btn-ghost sm modal-close" onClick={onClose}>✕</button>
        </div>
        <video className="player" src={fileUrl(row.file_path)} controls autoPlay />
      </div>
    </div>
  );
}
