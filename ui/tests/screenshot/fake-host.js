// Test-only stand-in for the shell bridge, built into a separate copy of the page
// for screenshots. It answers load_settings from window.__velkorShotSettings and
// every other command with null.
export function isHosted() {
  return true;
}

export function invokeCommand(name) {
  if (name === 'load_settings') return Promise.resolve({ ...(window.__velkorShotSettings ?? {}) });
  return Promise.resolve(name === 'cleanup_old' ? 0 : null);
}

export function invokeCommandWithByteArray(name) {
  return invokeCommand(name);
}

export function getAppVersion() {
  return Promise.resolve('0.1.5');
}

export function pickFolder() {
  return Promise.resolve(null);
}

export function restartApp() {
  return Promise.resolve();
}

export function fileUrl(path) {
  return `velkor-file://localhost${encodeURI(path)}`;
}

export function checkForUpdate() {
  return Promise.resolve(null);
}

export function installUpdate() {
  return Promise.reject('no update in screenshots');
}
