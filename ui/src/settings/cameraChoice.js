// The web view gives a camera a deviceId that holds for one page load only
// (it is new at every start of the application), so a camera chosen in
// Settings is also kept by what stays the same: its label and, among cameras
// with that label, its position. Both are settings of their own, saved with
// the ids in the same write (the core writes the file atomically), so a
// shutdown right after a save cannot lose them. At start a chosen id that
// names no camera any more is mapped to the camera it stood for and the
// current id is written back to the settings.

// Releases before these settings kept the identities in local storage; a
// choice saved by one of them is still mapped from there.
export const CAMERA_MEMORY_KEY = 'cameraChoices';
export const CAMERA_SETTING_KEYS = ['cameraDeviceId', 'scanCameraDeviceId'];
// The settings that hold each chosen camera's identity.
export const IDENTITY_KEYS = {
  cameraDeviceId: { label: 'cameraLabel', nth: 'cameraLabelIndex' },
  scanCameraDeviceId: { label: 'scanCameraLabel', nth: 'scanCameraLabelIndex' },
};

// memory: { [deviceId]: { label, nth } }
function readMemory() {
  try {
    const value = JSON.parse(window.localStorage.getItem(CAMERA_MEMORY_KEY) ?? '{}');
    return value && typeof value === 'object' ? value : {};
  } catch {
    return {};
  }
}

async function videoInputs(media) {
  return (await media.enumerateDevices()).filter((d) => d.kind === 'videoinput');
}

// What identifies a camera across runs, or null when it has no label.
export function cameraIdentity(cameras, deviceId) {
  const camera = cameras.find((c) => c.deviceId === deviceId);
  if (!camera || !camera.label) return null;
  return { label: camera.label, nth: cameras.filter((c) => c.label === camera.label).indexOf(camera) };
}

export function findCamera(cameras, identity) {
  if (!identity || typeof identity.label !== 'string' || !identity.label) return null;
  return cameras.filter((c) => c.label === identity.label)[identity.nth ?? 0] ?? null;
}

// The identity the settings keep for the camera of `key`, or the one an
// older release kept in local storage.
function keptIdentity(settings, key, memory) {
  const names = IDENTITY_KEYS[key];
  if (settings[names.label]) return { label: settings[names.label], nth: settings[names.nth] ?? 0 };
  return memory[settings[key]] ?? null;
}

function withIdentity(settings, key, identity) {
  const names = IDENTITY_KEYS[key];
  return { ...settings, [names.label]: identity?.label ?? '', [names.nth]: identity?.nth ?? 0 };
}

// `settings` with the identity of each chosen camera filled in, for saving;
// `cameras` is the device list the choice was made from ({ deviceId, label },
// the label empty while the web view has no camera access). A camera that
// cannot be identified now keeps the identity `previous` had for the same
// id; otherwise it has none.
export function withCameraIdentity(settings, previous, cameras) {
  let next = { ...settings };
  for (const key of CAMERA_SETTING_KEYS) {
    const id = settings[key];
    let identity = id ? cameraIdentity(cameras, id) : null;
    if (!identity && id && id === previous[key]) identity = keptIdentity(previous, key, {});
    next = withIdentity(next, key, identity);
  }
  return next;
}

// Labels are given only once a camera has been opened in this page (with the
// kept permission no question is asked).
async function camerasWithLabels(media) {
  const cameras = await videoInputs(media);
  if (cameras.some((c) => c.label)) return cameras;
  try {
    const stream = await media.getUserMedia({ video: true });
    stream.getTracks().forEach((track) => track.stop());
  } catch {
    return cameras;
  }
  return videoInputs(media);
}

// The settings with every chosen camera that is gone under its old id named
// by its current id, or null when nothing needs or can be mapped.
export async function mapCameraChoice(settings, media = navigator.mediaDevices) {
  const memory = readMemory();
  const ids = CAMERA_SETTING_KEYS.filter((key) => settings[key] && keptIdentity(settings, key, memory));
  if (!media || ids.length === 0) return null;
  try {
    let cameras = await videoInputs(media);
    const missing = (id) => !cameras.some((c) => c.deviceId === id);
    if (!ids.some((key) => missing(settings[key]))) return null;
    cameras = await camerasWithLabels(media);
    let next = { ...settings };
    for (const key of ids) {
      const identity = keptIdentity(settings, key, memory);
      const camera = missing(settings[key]) ? findCamera(cameras, identity) : null;
      if (camera) next = withIdentity({ ...next, [key]: camera.deviceId }, key, identity);
    }
    if (CAMERA_SETTING_KEYS.every((key) => next[key] === settings[key])) return null;
    return next;
  } catch {
    return null;
  }
}

// Maps the chosen cameras (above) and saves the result with `save`; answers
// the saved settings, or null when nothing changed or the save failed.
export async function repairCameraChoice(settings, save, media = navigator.mediaDevices) {
  const mapped = await mapCameraChoice(settings, media);
  if (!mapped) return null;
  try {
    await save(mapped);
    return mapped;
  } catch {
    return null;
  }
}
