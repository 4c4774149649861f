// The page's only door to the desktop shell that hosts it.
//
// The shell injects Qt's qwebchannel.js and publishes `window.__velkorHost`,
// a promise of the channel's objects. Every call to the shell's object
// `velkorHost` carries a call id; the shell answers later through its
// `replied(callId, ok, payload)` signal: on success `payload` is JSON text,
// on failure it is the error text, which rejects the call unchanged.
// Calls made before the channel is connected wait for it.

const HOST_OBJECT = 'velkorHost';
const LOCAL_FILE_ORIGIN = 'velkor-file://localhost/';

let connection = null;
let nextCallId = 1;
const pending = new Map();

function hostPromise() {
  return typeof window !== 'undefined' ? window.__velkorHost : undefined;
}

// True when the page runs inside the application (false in a plain browser
// and under vitest).
export function isHosted() {
  return hostPromise() !== undefined;
}

function settle(callId, ok, payload) {
  const call = pending.get(callId);
  if (!call) return;
  pending.delete(callId);
  if (!ok) {
    call.reject(payload);
    return;
  }
  let value;
  try {
    value = JSON.parse(payload);
  } catch (err) {
    call.reject(`invalid answer from the application: ${err.message}`);
    return;
  }
  call.resolve(value);
}

function connect() {
  if (!connection) {
    const host = hostPromise();
    if (!host) return Promise.reject('no host');
    connection = host.then((objects) => {
      const bridge = objects[HOST_OBJECT];
      bridge.replied.connect(settle);
      return bridge;
    });
  }
  return connection;
}

// Calls a method of the shell's bridge object with a fresh call id followed
// by `args`; resolves with the parsed JSON answer, rejects with the error text.
// Facilities added to the shell later are reached through this.
export function callHost(method, ...args) {
  return connect().then(
    (bridge) =>
      new Promise((resolve, reject) => {
        if (typeof bridge[method] !== 'function') {
          reject(`the application has no facility ${method}`);
          return;
        }
        const callId = nextCallId++;
        pending.set(callId, { resolve, reject });
        bridge[method](callId, ...args);
      }),
  );
}

// Runs a command of the program: `argsJson` is the JSON text of its argument
// object. Resolves with the parsed result, rejects with the error text.
export function invokeCommand(name, argsJson) {
  return callHost('invoke', name, argsJson);
}

// Runs a command whose byte-array argument `key` is sent on its own, piece
// by piece (`pieces`: texts like "1,2,255", see encodeBytePieces), each
// decoded by the application as it arrives. A long clip's argument text
// would not fit in one string of the page, nor sit well in one message.
// `argsJson` is the rest of the argument object.
//
// The application fetches the pieces itself: it calls the transfer's source
// in window.__velkorByteSources for the next piece, a few calls under way at
// once, until the source answers an empty text. So a piece is made only
// when it is asked for, and crosses as one string value rather than inside
// a channel message, which costs about half as much per character.
export async function invokeCommandWithByteArray(name, argsJson, key, pieces) {
  const transfer = await callHost('openByteArray');
  const iterator = pieces[Symbol.iterator]();
  const sources = (window.__velkorByteSources ??= new Map());
  sources.set(transfer, () => {
    const next = iterator.next();
    return next.done ? '' : next.value;
  });
  try {
    await callHost('pullByteArray', transfer);
  } finally {
    sources.delete(transfer);
  }
  return callHost('invokeWithByteArray', name, argsJson, key, transfer);
}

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

// --- the self-updater ---------------------------------------------------------
//
// The shell's check answers null or an update handle
// { handle, currentVersion, version, date, notes, rawJson }; its
// download-and-install reports progress through the bridge's
// `updateEvent(callId, eventJson)` signal before the call is answered.

const updateListeners = new Map();
let updateEventsConnected = false;

function deliverUpdateEvent(callId, eventJson) {
  const listener = updateListeners.get(callId);
  if (!listener) return;
  let event;
  try {
    event = JSON.parse(eventJson);
  } catch {
    return;
  }
  listener(event);
}

function downloadAndInstallUpdate(handle, onEvent) {
  return connect().then((bridge) => {
    if (!updateEventsConnected && bridge.updateEvent) {
      bridge.updateEvent.connect(deliverUpdateEvent);
      updateEventsConnected = true;
    }
    return new Promise((resolve, reject) => {
      if (typeof bridge.downloadAndInstallUpdate !== 'function') {
        reject('the application has no facility downloadAndInstallUpdate');
        return;
      }
      const callId = nextCallId++;
      const done = (settleWith) => (value) => {
        updateListeners.delete(callId);
        settleWith(value);
      };
      updateListeners.set(callId, onEvent);
      pending.set(callId, { resolve: done(resolve), reject: done(reject) });
      bridge.downloadAndInstallUpdate(callId, handle);
    });
  });
}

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
  return downloadAndInstallUpdate(update.handle, (event) => {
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
  }).then(() => restartApp());
}
