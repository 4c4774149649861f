// The desktop shell's own facilities that the page uses beside the core's
// commands: the version, the folder picker, the restart, the camera answers
// and the local-file scheme.
import { callHost } from './host.js';
import { locateClip } from './api.js';

const LOCAL_FILE_ORIGIN = 'velkor-file://localhost/';

export function getAppVersion() {
  return callHost('appVersion');
}

// The native folder picker: the chosen folder's path, or null when cancelled.
export function pickFolder() {
  return callHost('pickFolder');
}

// Starts a new instance of the application, then ends this one.
export function restartApp() {
  return callHost('restartApp').then(() => undefined);
}

// Forgets the camera and microphone answers the application keeps between
// runs, so the next camera request asks the packer again.
export function forgetMediaPermissions() {
  return callHost('forgetMediaPermissions').then(() => undefined);
}

// URL of the local-file scheme for an absolute path: the whole path is one
// percent-encoded component, so any folder and any drive work alike.
export function fileUrl(path) {
  return LOCAL_FILE_ORIGIN + encodeURIComponent(path);
}

// The desktop plays from the file itself; it has no separate download.
export function clipDownloadUrl() {
  return null;
}

// This station's rows start on their own file at once; another station's
// wait for the core to find a copy whose bytes match.
export function initialClipSource(row) {
  return row.station !== undefined ? null : { source: 'local', url: fileUrl(row.file_path) };
}

// Where the core finds the row's clip: { source, url }, or null.
export function locateClipSource(row) {
  return locateClip(row.station_id ?? '', row.id).then((found) =>
    (found && found.path ? { source: found.source, url: fileUrl(found.path) } : null));
}
