// The web view gives a camera a deviceId that holds for one page load only
// (it is new at every start of the application), so a camera chosen in
// Settings is also remembered, in local storage, by what stays the same: its
// label and, among cameras with that label, its position. At start a chosen
// id that names no camera any more is mapped to the camera it stood for and
// the current id is written back to the settings.

export const CAMERA_MEMORY_KEY = 'cameraChoices';
export const CAMERA_SETTING_KEYS = ['cameraDeviceId', 'scanCameraDeviceId'];

// memory: { [deviceId]: { label, nth } }
function readMemory() {
  try {
    const value = JSON.parse(window.localStorage.getItem(CAMERA_MEMORY_KEY) ?? '{}');
    return value && typeof value === 'object' ? value : {};
  } catch {
    return {};
  }
}

function writeMemory(memory) {
  try {
    window.localStorage.setItem(CAMERA_MEMORY_KEY, JSON.stringify(memory));
  } catch {
    // storage unavailable: the choice is simply not mapped after a restart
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
  if (!identity || typeof identity.label !== 'string') return null;
  return cameras.filter((c) => c.label === identity.label)[identity.nth ?? 0] ?? null;
}

const chosenIds = (settings) => CAMERA_SETTING_KEYS.map((key) => settings[key]).filter(Boolean);

// Keeps what identifies the cameras `settings` chose; entries of ids no longer
// chosen are dropped. An id that cannot be identified now keeps its old entry.
export async function rememberCameraChoice(settings, media = navigator.mediaDevices) {
  try {
    const cameras = await videoInputs(media);
    const old = readMemory();
    const memory = {};
    for (const id of chosenIds(settings)) {
      const identity = cameraIdentity(cameras, id) ?? old[id];
      if (identity) memory[id] = identity;
    }
    writeMemory(memory);
  } catch {
    // no device list: the memory stays as it was
  }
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
  const ids = chosenIds(settings);
  if (!media || !ids.some((id) => memory[id])) return null;
  try {
    let cameras = await videoInputs(media);
    const missing = (id) => !cameras.some((c) => c.deviceId === id);
    if (!ids.some(missing)) return null;
    cameras = await camerasWithLabels(media);
    const next = { ...settings };
    const nextMemory = {};
    for (const key of CAMERA_SETTING_KEYS) {
      const id = settings[key];
      if (!id) continue;
      const camera = missing(id) ? findCamera(cameras, memory[id]) : null;
      if (camera) next[key] = camera.deviceId;
      if (memory[id]) nextMemory[next[key]] = memory[id];
    }
    if (CAMERA_SETTING_KEYS.every((key) => next[key] === settings[key])) return null;
    writeMemory(nextMemory);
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
