// Texts shared by the update bar and the update section.

export const NOTES_LIMIT = 90;

// The notes as the bar shows them: trimmed, and cut to their first 90
// characters followed by "…" when longer.
export function shortNotes(notes) {
  const chars = Array.from(String(notes ?? '').trim());
  return chars.length > NOTES_LIMIT ? `${chars.slice(0, NOTES_LIMIT).join('')}…` : chars.join('');
}

export function progressText(phase, percent, installingText) {
  return phase === 'downloading' ? `กำลังดาวน์โหลด ${percent}%` : installingText;
}
