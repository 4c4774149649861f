// The page's only door to the desktop shell that hosts it.
//
// The shell injects Qt's qwebchannel.js and publishes `window.__velkorHost`,
// a promise of the channel's objects. Every call to the shell's object
// `velkorHost` carries a call id; the shell answers later through its
// `replied(callId, ok, payload)` signal: on success `payload` is JSON text,
// on failure it is the error text, which rejects the call unchanged.
// Calls made before the channel is connected wait for it.

const HOST_OBJECT = 'velkorHost';

let connection = null;
let nextCallId = 1;
const pending = new Map();
const eventListeners = new Map(); // callId -> onEvent of a call that reports along the way
const connectedSignals = new Set();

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

// Sends `method(callId, ...args)` to the bridge; `call` settles with the
// answer, and `onEvent` (when given) takes the call's events until then.
function send(bridge, method, args, call, onEvent) {
  if (typeof bridge[method] !== 'function') {
    call.reject(`the application has no facility ${method}`);
    return;
  }
  const callId = nextCallId++;
  if (onEvent) {
    eventListeners.set(callId, onEvent);
    const forget = (settleWith) => (value) => {
      eventListeners.delete(callId);
      settleWith(value);
    };
    pending.set(callId, { resolve: forget(call.resolve), reject: forget(call.reject) });
  } else {
    pending.set(callId, call);
  }
  bridge[method](callId, ...args);
}

// Calls a method of the shell's bridge object with a fresh call id followed
// by `args`; resolves with the parsed JSON answer, rejects with the error text.
// The shell's own facilities (shell.js, update/updater.js) are reached through this.
export function callHost(method, ...args) {
  return connect().then((bridge) => new Promise((resolve, reject) => send(bridge, method, args, { resolve, reject })));
}

function deliverEvent(callId, eventJson) {
  const listener = eventListeners.get(callId);
  if (!listener) return;
  let event;
  try {
    event = JSON.parse(eventJson);
  } catch {
    return;
  }
  listener(event);
}

// Like callHost, for a facility that reports along the way: the bridge's
// signal `eventSignal` carries (callId, eventJson), and each event of this
// call, parsed, goes to onEvent until the call is answered.
export function callHostWithEvents(method, eventSignal, onEvent, ...args) {
  return connect().then((bridge) => {
    if (!connectedSignals.has(eventSignal) && bridge[eventSignal]) {
      bridge[eventSignal].connect(deliverEvent);
      connectedSignals.add(eventSignal);
    }
    return new Promise((resolve, reject) => send(bridge, method, args, { resolve, reject }, onEvent));
  });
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
