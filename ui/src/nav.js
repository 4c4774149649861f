// The sidebar's tabs, in order.
export const NAV_ITEMS = [
  { id: 'record', icon: '⏺', label: 'บันทึก' },
  { id: 'dashboard', icon: 'D', label: 'Dashboard' },
  { id: 'history', icon: '🗂', label: 'ประวัติ' },
  { id: 'guide', icon: '📖', label: 'คู่มือ' },
  { id: 'settings', icon: '⚙️', label: 'ตั้งค่า' },
];

// Tabs that work without a save folder; the others show the set-up notice until one is chosen.
const WITHOUT_SAVE_DIR = new Set(['settings', 'guide']);

export function needsSetup(tab, settings) {
  return !settings.saveDir && !WITHOUT_SAVE_DIR.has(tab);
}
