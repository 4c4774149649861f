import { NAV_ITEMS } from './nav.js';
import { operatorInitial } from './operator.js';

export default function Sidebar({ tab, onSelect, saveDirMissing, operator, version, onOperatorClick }) {
  return (
    <aside className="sidebar">
      <div className="brand">
        <span className="brand-mark">📦</span>
        <span className="brand-text">Velkor</span>
      </div>
      <nav className="nav">
        {NAV_ITEMS.map((item) => (
          <button
            key={item.id}
            type="button"
            className={item.id === tab ? 'nav-item active' : 'nav-item'}
            title={item.label}
            onClick={() => onSelect(item.id)}
          >
            <span className="nav-icon">{item.icon}</span>
            <span className="nav-label">{item.label}</span>
            {item.id === 'settings' && saveDirMissing && <span className="badge-dot" />}
          </button>
        ))}
      </nav>
      <div className="sidebar-foot">
        <button
          type="button"
          className="operator-chip"
          title={`ผู้แพ็ก: ${operator} — คลิกเพื่อเปลี่ยน`}
          onClick={onOperatorClick}
        >
          <span className="operator-avatar">{operatorInitial(operator)}</span>
          <span className="operator-name">{operator}</span>
          <span className="operator-change">เปลี่ยน</span>
        </button>
        {version && <div className="sidebar-version">v{version}</div>}
      </div>
    </aside>
  );
}
