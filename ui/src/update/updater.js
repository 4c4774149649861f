// The shell's self-updater as the page uses it. The shell's check answers
// null or an update handle { handle, currentVersion, version, date, notes,
// rawJson }; its download-and-install reports progress through the bridge's
// `updateEvent` signal before the call is answered.
import { callHost, callHostWithEvents } from '../host.js';
import { restartApp } from '../shell.js';

// What the page shows of an update: `mandatory` only when the manifest's own
// field is the boolean true.
export function updateInfo(update) {
  return {
    version: String(update.version ?? ''),
    notes: typeof update.notes === 'string' ? update.notes : '',
    mandatory: update.rawJson?.mandatory === true,
  };
}

// Asks the update endpoint. Resolves with { update, info } when a newer
// version is offered, null when not; rejects with the failure's text.
export function checkForUpdate() {
  return callHost('checkUpdate').then((update) => (update ? { update, info: updateInfo(update) } : null));
}

// Downloads and installs `update`, calling onProgress with whole percentages
// (nothing until the end when the server announces no length, then 100), and
// restarts the application once it is installed.
export function installUpdate(update, onProgress) {
  let total = 0;
  let received = 0;
  return callHostWithEvents('downloadAndInstallUpdate', 'updateEvent', (event) => {
    switch (event.event) {
      case 'Started':
        total = event.data?.contentLength ?? 0;
        received = 0;
        break;
      case 'Progress':
        received += event.data?.chunkLength ?? 0;
        if (total > 0) onProgress(Math.min(100, Math.round((received / total) * 100)));
        break;
      case 'Finished':
        onProgress(100);
        break;
      default:
        break;
    }
  }, update.handle).then(() => restartApp());
}
