// The typed confirmation in front of clearing the history. The parent runs
// the command; this dialog only collects the phrase and reports the choice.
import { useEffect, useRef, useState } from 'react';
import { BUSY_LABEL, CLEAR_ACTIONS, canConfirm } from './clearActions.js';

export default function DangerConfirmModal({ action, clearing, onConfirm, onCancel }) {
  const { title, detail, phrase, confirmLabel, confirmClass } = CLEAR_ACTIONS[action];
  const [typed, setTyped] = useState('');
  const input = useRef(null);
  const ready = canConfirm(typed, phrase, clearing);

  // The field takes the focus when the dialog opens and again after a failed try.
  useEffect(() => { if (!clearing) input.current?.focus(); }, [clearing]);

  const cancel = () => { if (!clearing) onCancel(); };
  const submit = (event) => {
    event.preventDefault();
    if (ready) onConfirm();
  };

  return (
    // Only a click on the backdrop itself closes the dialog, never one inside it.
    <div className="modal" onClick={(e) => { if (e.target === e.currentTarget) cancel(); }}>
      <form className="modal-body danger-confirm-modal" role="dialog" aria-label={title} onSubmit={submit}>
        <div className="modal-head">
          <b>{title}</b>
          <button type="button" className="btn-ghost sm" onClick={cancel} disabled={clearing}>✕</button>
        </div>
        <p className="danger-confirm-detail">{detail}</p>
        <label className="danger-confirm-label">
          <span>พิมพ์คำว่า <b>{phrase}</b> เพื่อยืนยัน</span>
          <input
            ref={input}
            type="text"
            value={typed}
            placeholder={phrase}
            disabled={clearing}
            onChange={(e) => setTyped(e.target.value)}
          />
        </label>
        <div className="danger-confirm-actions">
          <button type="button" className="btn-ghost" onClick={cancel} disabled={clearing}>ยกเลิก</button>
          <button type="submit" className={confirmClass} disabled={!ready}>
            {clearing ? BUSY_LABEL : confirmLabel}
          </button>
        </div>
      </form>
    </div>
  );
}
