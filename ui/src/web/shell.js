// The web variant's stand-ins for the desktop shell's facilities: a browser
// has no folder picker, restart or local files; clips come from the
// program by station and row id, checked by it before they are sent.
import { answerOf, callHost } from './host.js';

export const getAppVersion = () => callHost('appVersion');
export const pickFolder = () => callHost('pickFolder');
export const restartApp = () => callHost('restartApp');
export const forgetMediaPermissions = () => callHost('forgetMediaPermissions');

export function fileUrl() {
  return '';
}

export function clipUrl(row) {
  const params = new URLSearchParams({ station: row.station_id ?? '', id: String(row.id) });
  return `/api/clip?${params}`;
}

// The clip's address for a download rather than playing.
export function clipDownloadUrl(row) {
  return `${clipUrl(row)}&download=1`;
}

// Nothing plays before the program has checked the clip.
export function initialClipSource() {
  return null;
}

// Asks for the clip's first byte: the program checks it against its SHA-256
// first (and answers why not when it will not send it).
export async function locateClipSource(row) {
  const url = clipUrl(row);
  const response = await fetch(url, { credentials: 'same-origin', headers: { Range: 'bytes=0-0' } });
  if (!response.ok) return answerOf(response);
  response.body?.cancel();
  return { source: response.headers.get('X-Velkor-Clip-Source') || 'local', url };
}
