// The owner's view in a browser: a sign-in, then the History and Dashboard
// screens of the desktop page, reading through velkor-web. A call answered
// "not signed in" (an expired session) brings the sign-in back.
import { useEffect, useState } from 'react';
import { SIGNED_OUT_EVENT, answerOf, postJson } from './host.js';
import LoginScreen from './LoginScreen.jsx';
import ToastHost from '../ToastHost.jsx';
import DashboardScreen from '../screens/DashboardScreen.jsx';
import HistoryScreen from '../screens/HistoryScreen.jsx';

const TABS = [
  { id: 'history', label: '📋 ประวัติ' },
  { id: 'dashboard', label: '📊 Dashboard' },
];

export default function WebApp() {
  const [signedIn, setSignedIn] = useState(null); // null: not known yet
  const [tab, setTab] = useState('history');

  useEffect(() => {
    fetch('/api/session', { credentials: 'same-origin' })
      .then(answerOf)
      .then(() => setSignedIn(true), () => setSignedIn(false));
    const onSignedOut = () => setSignedIn(false);
    window.addEventListener(SIGNED_OUT_EVENT, onSignedOut);
    return () => window.removeEventListener(SIGNED_OUT_EVENT, onSignedOut);
  }, []);

  const signOut = () => {
    postJson('/api/logout', '{}').finally(() => setSignedIn(false));
  };

  if (signedIn === null) return <div className="loading">กำลังโหลด…</div>;
  if (!signedIn) return <LoginScreen onSignedIn={() => setSignedIn(true)} />;

  return (
    <div className="web-app">
      <header className="web-head">
        <div className="web-brand">📦 ประวัติการแพ็ก</div>
        <nav className="web-tabs">
          {TABS.map((t) => (
            <button key={t.id} type="button" className={`web-tab${tab === t.id ? ' is-active' : ''}`}
              onClick={() => setTab(t.id)}>{t.label}</button>
          ))}
        </nav>
        <button type="button" className="btn-ghost web-signout" onClick={signOut}>ออกจากระบบ</button>
      </header>
      <main className="web-content">
        {tab === 'history' ? (
          <HistoryScreen refreshKey={0} />
        ) : (
          <DashboardScreen refreshKey={0} onOpenHistory={() => setTab('history')} />
        )}
      </main>
      <ToastHost />
    </div>
  );
}
