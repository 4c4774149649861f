// Bridge to the desktop shell that hosts this page. This stand-in is what a
// plain browser gets: there is no shell, so every call to it fails with "no host".

export function isHosted() {
  return false;
}

export function invokeCommand(name, argsJson) { // eslint-disable-line no-unused-vars
  return Promise.reject('no host');
}

export function getAppVersion() {
  return Promise.reject('no host');
}

export function pickFolder() {
  return Promise.reject('no host');
}

export function restartApp() {
  return Promise.reject('no host');
}

export function fileUrl(path) {
  return `file://${encodeURI(path)}`;
}
