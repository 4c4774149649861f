import { useEffect, useRef, useState } from 'react';
import { TOAST_EVENT, TOAST_ICONS, toastDuration } from './toast.js';

export default function ToastHost() {
  const [toasts, setToasts] = useState([]);
  const timers = useRef(new Map());

  useEffect(() => {
    const pending = timers.current;
    const onToast = (event) => {
      const toast = event.detail;
      setToasts((list) => [...list, toast]);
      pending.set(toast.id, setTimeout(() => {
        pending.delete(toast.id);
        setToasts((list) => list.filter((t) => t.id !== toast.id));
      }, toastDuration(toast.type)));
    };
    window.addEventListener(TOAST_EVENT, onToast);
    return () => {
      window.removeEventListener(TOAST_EVENT, onToast);
      pending.forEach(clearTimeout);
      pending.clear();
    };
  }, []);

  const dismiss = (id) => {
    clearTimeout(timers.current.get(id));
    timers.current.delete(id);
    setToasts((list) => list.filter((t) => t.id !== id));
  };

  return (
    <div className="toast-list">
      {toasts.map((toast) => (
        <div key={toast.id} className={`toast toast-${toast.type}`} role="status" onClick={() => dismiss(toast.id)}>
          <span className="toast-icon">{TOAST_ICONS[toast.type] ?? TOAST_ICONS.info}</span>
          <span className="toast-message">{toast.message}</span>
        </div>
      ))}
    </div>
  );
}
