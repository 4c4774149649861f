// Test-only stand-in for the shell bridge, built into a separate copy of the page
// for screenshots. It answers load_settings from window.__velkorShotSettings and
// every other command with null; the shell answers version 0.1.5, no folder
// and no update.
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

export function callHost(method) {
  return Promise.resolve(method === 'appVersion' ? '0.1.5' : null);
}

export function callHostWithEvents() {
  return Promise.reject('no update in screenshots');
}
